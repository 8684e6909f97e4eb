#include "settings.h"

#include "chip_catalogue.h"
#include "controls.h"
#include "files.h"
#include "gui.h"
#include "settings_format.h"

#include <optional>

namespace {

// Far beyond any history a person collects; a larger file is not a settings file.
constexpr std::uint64_t MaxSettingsSize = 16 * 1024 * 1024;

// The file that the start found but could not read. What it holds is unknown, so a save must
// not put this run's settings in its place.
std::optional<std::string> unreadFile;

// The settings file in the user's own folder; "" when the user has none.
std::string UserSettingsPath() {
    const std::string config = UserConfigDirectory();
    if (config.empty()) {
        return "";
    }
#ifdef _WIN32
    return config + "\\Tarvik\\" + SettingsFileName;
#else
    return config + "/tarvik/" + SettingsFileName;
#endif
}

} // namespace

void LoadSettings(const std::string& fileName) {
    std::vector<std::uint8_t> bytes; // stays empty unless read: every default
    const FileRead read = ReadFileUpTo(fileName, MaxSettingsSize, bytes);
    const bool unread = read == FileRead::Unreadable || read == FileRead::TooLarge;
    unreadFile = unread ? std::optional<std::string>(fileName) : std::nullopt;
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
    if (unreadFile == fileName) {
        return;
    }
    SettingsValues values;
    values.chipSel = GuiGetState(ChipCombo);
    values.verification = GuiGetState(VerifyCheckBox) != 0 ? 1 : 0;
    for (int i = 0; i < GuiCountItems(PathCombo); ++i) {
        values.history.push_back(GuiItemText(PathCombo, i));
    }
    CreateDirectoriesFor(fileName); // a failure shows in the write
    WriteFileReplacing(fileName, FormatSettings(values));
}

std::string SettingsReadPath() {
    if (IsWritableDirectory(".")) {
        return SettingsFileName;
    }
    const std::string user = UserSettingsPath();
    return !user.empty() && PathKindOf(user) != PathKind::Missing ? user : SettingsFileName;
}

std::string SettingsSavePath() {
    const std::string user = IsWritableDirectory(".") ? "" : UserSettingsPath();
    return user.empty() ? SettingsFileName : user;
}
