#include "settings.h"

#include "chip_catalogue.h"
#include "controls.h"
#include "files.h"
#include "gui.h"
#include "settings_format.h"

namespace {

// Far beyond any history a person collects; a larger file is not a settings file.
constexpr std::uint64_t MaxSettingsSize = 16 * 1024 * 1024;

} // namespace

void LoadSettings(const std::string& fileName) {
    std::vector<std::uint8_t> bytes;
    ReadWholeFile(fileName, MaxSettingsSize, bytes); // unreadable: no bytes, every default
    const SettingsValues values = ParseSettings(bytes);

    const bool namesChip = values.chipSel >= 0 && values.chipSel <= CHIP_COUNT;
    GuiSetState(ChipCombo, namesChip ? values.chipSel : -1);
    GuiSetState(VerifyCheckBox, values.verification != 0 ? 1 : 0);
    for (const std::string& path : values.history) {
        GuiAddItem(PathCombo, path);
    }
    if (!values.history.empty()) {
        GuiSetState(PathCombo, 0); // the text field shows the most recent path
    }
}

void SaveSettings(const std::string& fileName) {
    SettingsValues values;
    values.chipSel = GuiGetState(ChipCombo);
    values.verification = GuiGetState(VerifyCheckBox) != 0 ? 1 : 0;
    for (int i = 0; i < GuiCountItems(PathCombo); ++i) {
        values.history.push_back(GuiItemText(PathCombo, i));
    }
    const std::size_t separator = fileName.find_last_of('/');
    if (separator != std::string::npos && separator > 0) {
        CreateDirectories(fileName.substr(0, separator)); // a failure shows in the write
    }
    WriteFileReplacing(fileName, FormatSettings(values));
}

std::string SettingsFilePath() {
#ifndef _WIN32
    if (!IsWritableDirectory(".")) {
        const std::string config = UserConfigDirectory();
        if (!config.empty()) {
            return config + "/tarvik/" + SettingsFileName;
        }
    }
#endif
    return SettingsFileName;
}
