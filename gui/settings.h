// The settings file: chip choice, verification switch and path history.
#pragma once

#include <string>

// Sets ChipCombo, VerifyCheckBox and the history of PathCombo from the file; a file that is
// missing or cannot be read gives the defaults.
void LoadSettings(const std::string& fileName);

// Writes the file anew from the controls; the old file is replaced only by a complete new one,
// and a failure is not reported. A file that was there at start but could not be read (or was
// too large to be a settings file) is left as it is.
void SaveSettings(const std::string& fileName);

// "DFU_Setting.ini" in the current directory (the executable's) when that directory can be
// written. Else the file of that name in the user's own folder, tarvik/ in the configuration
// directory (on Windows Tarvik\ in %APPDATA%): it is read when it exists, and the file beside
// the executable (a preset shipped with the program) is read otherwise.
std::string SettingsReadPath();
std::string SettingsSavePath();
