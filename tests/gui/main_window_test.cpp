#include "controls.h"
#include "gui_headless.h"
#include "main_window.h"
#include "path_history.h"
#include "sim_bus.h"
#include "startup.h"
#include "test_language.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
const std::string Title = "Tarvik 1.0  x64"; // appended once the settings are read
constexpr int ChipComboHeight = 20;
#else
const std::string Title = "Tarvik 1.0";
constexpr int ChipComboHeight = 28;
#endif

fs::path OwnExecutable() {
#ifdef _WIN32
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
#else
    return fs::canonical("/proc/self/exe");
#endif
}

class MainWindowTest : public testing::Test {
  protected:
    void SetUp() override {
        headless::Reset();
        sim::Reset();
        startDirectory = fs::current_path();
        scratch = fs::temp_directory_path() / ("tarvik-main-window-" + std::to_string(getpid()));
        fs::create_directories(scratch);
    }
    void TearDown() override {
        fs::current_path(startDirectory);
        fs::remove_all(scratch);
    }
    int Run() {
        char name[] = "tarvik";
        char* argv[] = {name, nullptr};
        return RunProgram(1, argv);
    }
    std::string Make(const std::string& name, std::size_t bytes) {
        const fs::path path = scratch / name;
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
        return path.string();
    }
    void BuildWindow() {
        BuildMainWindow(0, 0, 342, 330);
        PrepareMainWindow();
    }
    std::vector<std::string> History() { return headless::ControlOf(PathCombo).items; }

    fs::path startDirectory;
    fs::path scratch;
};

TEST_F(MainWindowTest, StartsWithTheElevenControlsAndEndsWithStatusZero) {
    headless::ScriptClose();
    EXPECT_EQ(Run(), 0);
    const headless::Window& window = headless::MainWindow();
    EXPECT_TRUE(window.open);
    EXPECT_EQ(window.title, Title);
    EXPECT_EQ(window.width, 342);
    EXPECT_EQ(window.height, 330);
    EXPECT_TRUE(headless::ShutDown());

    struct Expected {
        int id;
        ControlKind kind;
        int x, y, width, height;
        const char* text;
        const char* tooltip;
    };
    const Expected expected[] = {
        {0, ControlKind::Label, 4, 8, 292, 16, "Путь к файлу прошивки:", ""},
        {1, ControlKind::EditCombo, 4, 24, 296, 20, "", ""},
        {2, ControlKind::Button, 308, 24, 32, 20, "...", ""},
        {3, ControlKind::Label, 4, 52, 108, 16, "Микроконтроллер:", ""},
        {4, ControlKind::ChoiceCombo, 112, 48, 116, ChipComboHeight, "", ""},
        {5, ControlKind::CheckBox, 236, 52, 100, 16, "Проверка",
         "Проверить правильность записи данных"},
        {6, ControlKind::Button, 4, 76, 100, 24, "Записать Flash",
         "Записать прошивку в память программ миккроконтроллера"},
        {7, ControlKind::Button, 112, 76, 124, 24, "Записать EEPROM",
         "Запись в память данных миккроконтроллера"},
        {8, ControlKind::Button, 244, 76, 96, 24, "Запуск кода",
         "Запустить основную программу в микроконтроллере"},
        {9, ControlKind::ProgressBar, 4, 108, 336, 16, "", ""},
        {10, ControlKind::List, 4, 128, 336, 200, "", ""},
    };
    EXPECT_EQ(headless::ControlsInCreationOrder(),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.id);
        const headless::Control& c = headless::ControlOf(e.id);
        EXPECT_EQ(c.kind, e.kind);
        EXPECT_EQ(c.x, e.x);
        EXPECT_EQ(c.y, e.y);
        EXPECT_EQ(c.width, e.width);
        EXPECT_EQ(c.height, e.height);
        EXPECT_EQ(c.text, e.text);
        EXPECT_EQ(c.tooltip, e.tooltip);
    }
}

TEST_F(MainWindowTest, InEnglishEveryControlTipAndFilterIsEnglish) {
    InLanguage english("en");
    BuildWindow();
    const std::pair<int, std::pair<std::string, std::string>> expected[] = {
        {PathLabel, {"Path to the firmware file:", ""}},
        {BrowseButton, {"...", ""}},
        {ChipLabel, {"Microcontroller:", ""}},
        {VerifyCheckBox, {"Verify", "Read the data back after writing and compare it"}},
        {WriteFlashButton,
         {"Write Flash", "Write the firmware into the microcontroller's program memory"}},
        {WriteEepromButton, {"Write EEPROM", "Write into the microcontroller's data memory"}},
        {StartButton, {"Start application", "Start the application in the microcontroller"}},
    };
    for (const auto& [id, texts] : expected) {
        SCOPED_TRACE(id);
        EXPECT_EQ(headless::ControlOf(id).text, texts.first);
        EXPECT_EQ(headless::ControlOf(id).tooltip, texts.second);
    }
    EXPECT_EQ(headless::ControlOf(ChipCombo).items.front(), "Auto");
    EXPECT_EQ(FirmwareFilter(), "Firmware|*.bin;*.epp;*.hex;*.eep|All files|*.*");
}

TEST_F(MainWindowTest, ChipListHoldsAutoAndTheCatalogueAndDefaultsAreShown) {
    BuildWindow();
    const auto& chips = headless::ControlOf(ChipCombo).items;
    ASSERT_EQ(chips.size(), 40u);
    EXPECT_EQ(chips[0], "Auto");
    EXPECT_EQ(chips[1], "AT90USB82");
    EXPECT_EQ(chips[8], "ATmega32U4");
    EXPECT_EQ(chips[33], "AT32UCL3 / L4");
    EXPECT_EQ(chips[39], "AT32UC3B");
    EXPECT_EQ(headless::ControlOf(ChipCombo).state, 0);
    EXPECT_EQ(headless::ControlOf(VerifyCheckBox).state, 1);
    EXPECT_TRUE(History().empty());
    EXPECT_EQ(headless::ControlOf(PathCombo).text, "");
}

TEST_F(MainWindowTest, TheExecutablesDirectoryBecomesCurrent) {
    fs::current_path(scratch);
    BuildWindow();
    EXPECT_EQ(fs::current_path(), OwnExecutable().parent_path());
}

TEST_F(MainWindowTest, AddPathToHistoryRemovesExactDuplicatesAndPutsThePathOnTop) {
    BuildWindow();
    for (const char* path : {"/a.bin", "/b.bin", "/A.bin", "/a.bin", "/c.bin", "/a.bin"}) {
        AddPathToHistory(path);
    }
    EXPECT_EQ(History(), (std::vector<std::string>{"/a.bin", "/c.bin", "/A.bin", "/b.bin"}));
    EXPECT_EQ(headless::ControlOf(PathCombo).state, 0);
    EXPECT_EQ(headless::ControlOf(PathCombo).text, "/a.bin");
}

TEST_F(MainWindowTest, BrowseOffersOnlyARealFileAndKeepsTheFieldOnCancel) {
    BuildWindow();
    const std::string real = Make("image.bin", 10);
    const std::string empty = Make("empty.bin", 0);
    const std::string missing = (scratch / "missing.bin").string();
    struct Case {
        std::string field;
        std::string answer;
        std::string offered;
        std::string after;
    };
    const Case cases[] = {
        {missing, "", "", missing},
        {scratch.string(), "", "", scratch.string()},
        {empty, "", "", empty},
        {real, "", real, real},
        {"", "/chosen.epp", "", "/chosen.epp"},
        {missing, real, "", real},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field + " -> " + c.answer);
        GuiSetText(PathCombo, c.field);
        headless::ScriptDialogAnswer(c.answer);
        Browse();
        const headless::DialogCall& call = headless::DialogCalls().back();
        EXPECT_EQ(call.title, "");
        EXPECT_EQ(call.initialFile, c.offered);
        EXPECT_EQ(call.filter, "Прошивки|*.bin;*.epp;*.hex;*.eep|Все файлы|*.*");
        EXPECT_EQ(call.initialFilter, 0);
        EXPECT_EQ(GuiGetText(PathCombo), c.after);
        EXPECT_TRUE(History().empty());
    }
}

TEST_F(MainWindowTest, TheBrowseButtonOpensTheDialog) {
    headless::ScriptDialogAnswer("/x.bin");
    headless::ScriptClick(BrowseButton);
    headless::ScriptClose();
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(headless::DialogCalls().size(), 1u);
    EXPECT_EQ(headless::ControlOf(PathCombo).text, "/x.bin");
}

TEST_F(MainWindowTest, WithoutTheUsbLibraryOnlyTheMessageBoxIsShown) {
    sim::SetLibraryMissing(true);
    headless::ScriptClose();
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(headless::MessageBoxes().size(), 1u);
    EXPECT_EQ(headless::MessageBoxes()[0].title, "Tarvik 1.0");
    EXPECT_EQ(headless::MessageBoxes()[0].text,
              "Ошибка инициализации USB библиотекиВозможно не установлен драйвер");
    EXPECT_FALSE(headless::MainWindow().open);
    EXPECT_TRUE(headless::ControlsInCreationOrder().empty());
    EXPECT_TRUE(headless::ShutDown());
}

} // namespace
