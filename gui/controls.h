// The controls of the main window by number, and the texts the window and its settings file go
// by; the settings and the window's side of the jobs reach the controls through these alone.
#pragma once

#include "tarvik_version.h"

#include <string>

// Control numbers: the order of creation and the source of every control event.
enum ControlNumber : int {
    PathLabel = 0,
    PathCombo = 1,
    BrowseButton = 2,
    ChipLabel = 3,
    ChipCombo = 4,
    VerifyCheckBox = 5,
    WriteFlashButton = 6,
    WriteEepromButton = 7,
    StartButton = 8,
    ProgressBar = 9,
    LogList = 10,
};

inline const std::string AppTitle = std::string("Tarvik ") + TarvikVersion;
inline const std::string SettingsFileName = "DFU_Setting.ini";
// The open-file dialog's filters, "Name|patterns|Name|patterns", in the current language.
std::string FirmwareFilter();
