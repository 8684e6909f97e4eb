// The settings file: chip choice, verification switch and path history.
#pragma once

#include <string>

// Sets ChipCombo, VerifyCheckBox and the history of PathCombo from the file; a file that is
// missing or unreadable gives the defaults.
void LoadSettings(const std::string& fileName);

// Writes the file anew from the controls; the old file is replaced only by a complete new one,
// and a failure is not reported.
void SaveSettings(const std::string& fileName);

// Where the settings file is read and written: "DFU_Setting.ini" in the current directory
// (the executable's), or, when that directory cannot be written, the same name under tarvik/
// in the user's configuration directory.
std::string SettingsFilePath();
