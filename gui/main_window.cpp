#include "main_window.h"

#include "chip_catalogue.h"
#include "controls.h"
#include "files.h"
#include "gui.h"
#include "settings.h"
#include "texts.h"
#include "window_jobs.h"

#include <optional>

namespace {

struct ControlLayout {
    ControlNumber id;
    ControlKind kind;
    int x, y, width, height;
    std::optional<TextId> text;
    std::optional<TextId> tooltip;
};

#ifdef _WIN32
constexpr int ChipComboHeight = 20;
#else
constexpr int ChipComboHeight = 28;
#endif

const ControlLayout controls[] = {
    {PathLabel, ControlKind::Label, 4, 8, 292, 16, TextId::PathLabel, {}},
    {PathCombo, ControlKind::EditCombo, 4, 24, 296, 20, {}, {}},
    {BrowseButton, ControlKind::Button, 308, 24, 32, 20, TextId::BrowseButton, {}},
    {ChipLabel, ControlKind::Label, 4, 52, 108, 16, TextId::ChipLabel, {}},
    {ChipCombo, ControlKind::ChoiceCombo, 112, 48, 116, ChipComboHeight, {}, {}},
    {VerifyCheckBox, ControlKind::CheckBox, 236, 52, 100, 16, TextId::VerifyCheckBox,
     TextId::VerifyTooltip},
    {WriteFlashButton, ControlKind::Button, 4, 76, 100, 24, TextId::WriteFlashButton,
     TextId::WriteFlashTooltip},
    {WriteEepromButton, ControlKind::Button, 112, 76, 124, 24, TextId::WriteEepromButton,
     TextId::WriteEepromTooltip},
    {StartButton, ControlKind::Button, 244, 76, 96, 24, TextId::StartButton, TextId::StartTooltip},
    {ProgressBar, ControlKind::ProgressBar, 4, 108, 336, 16, {}, {}},
    {LogList, ControlKind::List, 4, 128, 336, 200, {}, {}},
};

// Everything up to and including the last path separator.
std::string DirectoryOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

} // namespace

std::string FirmwareFilter() {
    return UserText(TextId::FirmwareFiles) + "|*.bin;*.epp;*.hex;*.eep|" +
           UserText(TextId::AllFiles) + "|*.*";
}

void BuildMainWindow(int /*x*/, int /*y*/, int width, int height) {
    // The window is centred, so the position plays no part.
    GuiOpenWindow(AppTitle, width, height);
    for (const ControlLayout& c : controls) {
        GuiCreateControl(c.id, c.kind, c.x, c.y, c.width, c.height,
                         c.text ? UserText(*c.text) : std::string());
        if (c.tooltip) {
            GuiSetTooltip(c.id, UserText(*c.tooltip));
        }
    }
}

void PrepareMainWindow() {
    const std::string directory = DirectoryOf(ExecutablePath());
    if (!directory.empty()) {
        SetCurrentDirectory(directory); // on failure the settings live in the current directory
    }
    GuiAddItem(ChipCombo, UserText(TextId::AutoChip));
    for (int chip = 1; chip <= CHIP_COUNT; ++chip) {
        GuiAddItem(ChipCombo, ChipName(chip));
    }
    LoadSettings(SettingsReadPath());
}

void RunEventLoop() {
    for (;;) {
        const GuiEvent event = GuiWaitEvent();
        if (event.type == GuiEvent::Close) {
            return;
        }
        if (event.type != GuiEvent::Control) {
            continue;
        }
        switch (event.control) {
        case BrowseButton:
            Browse();
            break;
        case WriteFlashButton:
            RunJob(JobWriteFlash, GuiGetState(VerifyCheckBox), GuiGetText(PathCombo));
            break;
        case WriteEepromButton:
            RunJob(JobWriteEeprom, GuiGetState(VerifyCheckBox), GuiGetText(PathCombo));
            break;
        case StartButton:
            RunJob(JobStartCode, 0, "");
            break;
        default:
            break; // the chip choice and the check box are read when they are needed
        }
    }
}

void Browse() {
    std::string initial = GuiGetText(PathCombo);
    if (!IsNonEmptyFile(initial)) {
        initial.clear();
    }
    const std::string chosen = GuiOpenFileDialog("", initial, FirmwareFilter(), 0);
    if (!chosen.empty()) {
        GuiSetText(PathCombo, chosen);
    }
}
