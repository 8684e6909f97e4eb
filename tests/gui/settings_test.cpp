#include "chip_catalogue.h"
#include "controls.h"
#include "file_faults.h"
#include "files.h"
#include "gui_headless.h"
#include "main_window.h"
#include "settings.h"
#include "settings_format.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#endif
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>

namespace {

namespace fs = std::filesystem;

const std::string Bom = "\xEF\xBB\xBF";

// What the window shows of the three settings.
struct Shown {
    int chip = 0;
    int verify = 0;
    std::vector<std::string> history;
    std::string field; // the text field of PathCombo

    bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& s) {
    out << "chip " << s.chip << ", verify " << s.verify << ", field \"" << s.field
        << "\", history {";
    for (const std::string& path : s.history) {
        out << " \"" << path << "\"";
    }
    return out << " }";
}

// The texts below are written with LF; a save ends its lines as the platform does.
std::string OnDisk(const std::string& text) {
    std::string bytes;
    for (const char c : text) {
        if (c == '\n') {
            bytes += SettingsLineEnd;
        } else {
            bytes += c;
        }
    }
    return bytes;
}

std::string Defaults() {
    return Bom + "\nChipSel = 0\nVerification = 1\n[PathHistory]\nCount = 0\n";
}

class SettingsTest : public testing::Test {
  protected:
    void SetUp() override {
        DisarmFileFaults();
        // A directory of each test's own: what a start remembers of its file names no other.
        static int tests = 0;
        scratch = fs::temp_directory_path() /
                  ("tarvik-settings-" + std::to_string(getpid()) + "-" + std::to_string(++tests));
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        file = (scratch / "DFU_Setting.ini").string();
        startDirectory = fs::current_path();
        NewWindow();
    }
    void TearDown() override {
        DisarmFileFaults();
        fs::current_path(startDirectory);
        fs::remove_all(scratch);
    }

    // A fresh main window with its chip list filled, as at start before the file is read.
    static void NewWindow() {
        headless::Reset();
        BuildMainWindow(0, 0, 342, 330);
        GuiAddItem(ChipCombo, "Auto");
        for (int chip = 1; chip <= CHIP_COUNT; ++chip) {
            GuiAddItem(ChipCombo, ChipName(chip));
        }
    }
    static void SetControls(int chip, int verify, const std::vector<std::string>& history) {
        GuiSetState(ChipCombo, chip);
        GuiSetState(VerifyCheckBox, verify);
        for (const std::string& path : history) {
            GuiAddItem(PathCombo, path);
        }
    }
    static Shown WhatIsShown() {
        return Shown{GuiGetState(ChipCombo), GuiGetState(VerifyCheckBox),
                     headless::ControlOf(PathCombo).items, GuiGetText(PathCombo)};
    }
    static void Put(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Loads bytes as the settings file into a fresh window.
    Shown Load(const std::string& bytes) {
        Put(file, bytes);
        NewWindow();
        LoadSettings(file);
        return WhatIsShown();
    }

    fs::path scratch;
    fs::path startDirectory;
    std::string file;
};

TEST_F(SettingsTest, WithoutAFileTheDefaultsAreShownAndWrittenBack) {
    LoadSettings(file);
    EXPECT_EQ(WhatIsShown(), (Shown{0, 1, {}, ""}));
    SaveSettings(file);
    EXPECT_EQ(Bytes(file), OnDisk(Defaults()));
}

TEST_F(SettingsTest, TheWriterProducesTheFileByteForByte) {
    struct Case {
        const char* name;
        int chip;
        int verify;
        std::vector<std::string> history;
        std::string expected;
    };
    const Case cases[] = {
        {"two paths",
         0,
         1,
         {"/home/u/blink.bin", "/home/u/old image.epp"},
         Bom + "\nChipSel = 0\nVerification = 1\n[PathHistory]\nCount = 2\n"
               "Path_1 = /home/u/blink.bin\nPath_2 = /home/u/old image.epp\n"},
        {"chip, unticked",
         39,
         0,
         {"/a.bin"},
         Bom + "\nChipSel = 39\nVerification = 0\n[PathHistory]\nCount = 1\nPath_1 = /a.bin\n"},
        {"an empty entry is counted, not written",
         8,
         1,
         {"/a.bin", "", "/c.bin"},
         Bom + "\nChipSel = 8\nVerification = 1\n[PathHistory]\nCount = 3\n"
               "Path_1 = /a.bin\nPath_3 = /c.bin\n"},
        {"nothing selected",
         -1,
         1,
         {},
         Bom + "\nChipSel = -1\nVerification = 1\n[PathHistory]\nCount = 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewWindow();
        SetControls(c.chip, c.verify, c.history);
        SaveSettings(file);
        EXPECT_EQ(Bytes(file), OnDisk(c.expected));
    }
}

TEST_F(SettingsTest, TheWindowsLineEndIsCarriageReturnLineFeedOnEveryLine) {
    const SettingsValues values{5, 0, {"C:\\fw\\a.bin", "", "C:\\fw\\b.bin"}};
    EXPECT_EQ(FormatSettings(values, "\r\n"),
              Bom + "\r\nChipSel = 5\r\nVerification = 0\r\n[PathHistory]\r\nCount = 3\r\n"
                    "Path_1 = C:\\fw\\a.bin\r\nPath_3 = C:\\fw\\b.bin\r\n");
    // and such a file reads back the same in either build
    const std::string text = FormatSettings(values, "\r\n");
    const SettingsValues read = ParseSettings(std::vector<std::uint8_t>(text.begin(), text.end()));
    EXPECT_EQ(read.chipSel, 5);
    EXPECT_EQ(read.verification, 0);
    EXPECT_EQ(read.history, (std::vector<std::string>{"C:\\fw\\a.bin", "C:\\fw\\b.bin"}));
}

TEST_F(SettingsTest, ThirtyOneEntriesAreAllWrittenAndThirtyReadBack) {
    std::vector<std::string> history;
    std::string expected = Bom + "\nChipSel = 1\nVerification = 1\n[PathHistory]\nCount = 31\n";
    for (int k = 1; k <= 31; ++k) {
        history.push_back("/fw/" + std::to_string(k) + ".bin");
        expected += "Path_" + std::to_string(k) + " = /fw/" + std::to_string(k) + ".bin\n";
    }
    SetControls(1, 1, history);
    SaveSettings(file);
    EXPECT_EQ(Bytes(file), OnDisk(expected));

    NewWindow();
    LoadSettings(file);
    history.pop_back();
    EXPECT_EQ(WhatIsShown(), (Shown{1, 1, history, "/fw/1.bin"}));
}

TEST_F(SettingsTest, TheReaderFollowsEveryRule) {
    struct Case {
        const char* name;
        std::string file;
        Shown shown;
    };
    using H = std::vector<std::string>;
    const std::string binary = [] {
        std::string bytes;
        for (int i = 0; i < 512; ++i) {
            bytes += static_cast<char>((i * 37) & 0xFF);
        }
        return bytes;
    }();
    const Case cases[] = {
        {"what the writer writes",
         Bom + "\nChipSel = 12\nVerification = 0\n[PathHistory]\nCount = 2\nPath_1 = /a\n"
               "Path_2 = /b\n",
         {12, 0, H{"/a", "/b"}, "/a"}},
        {"lower- and mixed-case names",
         "chipsel = 5\nVERIFICATION = 0\n[pathHISTORY]\ncount = 1\npath_1 = /x.bin\n",
         {5, 0, H{"/x.bin"}, "/x.bin"}},
        {"top-level keys after the group line belong to the group",
         "[PathHistory]\nChipSel = 7\nVerification = 0\nCount = 1\nPath_1 = /p\n",
         {0, 1, H{"/p"}, "/p"}},
        {"group keys before the group line are top-level",
         "Count = 1\nPath_1 = /p\nChipSel = 2\n[PathHistory]\n",
         {2, 1, H{}, ""}},
        {"the first occurrence wins",
         "ChipSel = 3\nChipSel = 4\nchipsel = 6\n[PathHistory]\nCount = 1\nPath_1 = /first\n"
         "PATH_1 = /second\nCount = 2\n",
         {3, 1, H{"/first"}, "/first"}},
        {"comments, blanks and other keys and groups",
         "; ChipSel = 9\n  \t; Verification = 0\nFoo = 1\n\t ChipSel=2\n[Other]\nCount = 5\n"
         "Path_1 = /other\n  [PathHistory] ; trailing text\n Count=1\n;Path_1 = /c\nPath_1=/p\n",
         {2, 1, H{"/p"}, "/p"}},
        {"a line without an equals sign is no entry",
         "Verification\nVerification = 0\n",
         {0, 0, H{}, ""}},
        {"the group may be split in two",
         "[PathHistory]\nCount = 2\nPath_1 = /a\n[Other]\nPath_2 = /x\n[PathHistory]\n"
         "Path_2 = /b\nPath_1 = /z\n",
         {0, 1, H{"/a", "/b"}, "/a"}},
        {"no group: no history", "ChipSel = 4\nCount = 1\nPath_1 = /a\n", {4, 1, H{}, ""}},
        {"Count 0 ignores the paths", "[PathHistory]\nCount = 0\nPath_1 = /a\n", {0, 1, H{}, ""}},
        {"negative Count ignores the paths",
         "[PathHistory]\nCount = -3\nPath_1 = /a\n",
         {0, 1, H{}, ""}},
        {"Count above the keys present",
         "[PathHistory]\nCount = 5\nPath_3 = /3\nPath_1 = /1\nPath_6 = /6\n",
         {0, 1, H{"/1", "/3"}, "/1"}},
        {"Count above 30 looks at 30 keys only",
         "[PathHistory]\nCount = 99\nPath_30 = /30\nPath_31 = /31\n",
         {0, 1, H{"/30"}, "/30"}},
        {"only decimal key numbers without zeros in front",
         "[PathHistory]\nCount = 2\nPath_01 = /zero\nPath_2 = /2\nPath_0x1 = /hex\n",
         {0, 1, H{"/2"}, "/2"}},
        {"empty and blank values are skipped",
         "[PathHistory]\nCount = 3\nPath_1 =\nPath_2 = \t \nPath_3 = /3\n",
         {0, 1, H{"/3"}, "/3"}},
        {"a value with equals signs inside, blanks around key and value",
         "ChipSel \t=\t 6\n[PathHistory]\nCount = 1\nPath_1 = /a=b/c==d.bin\n",
         {6, 1, H{"/a=b/c==d.bin"}, "/a=b/c==d.bin"}},
        {"a path loses the blanks at both ends, not inside",
         "[PathHistory]\nCount = 1\nPath_1 =  \t/dir/a b.bin \t  \n",
         {0, 1, H{"/dir/a b.bin"}, "/dir/a b.bin"}},
        {"carriage returns only",
         Bom + "\rChipSel = 9\rVerification = 0\r[PathHistory]\r"
               "Count = 1\rPath_1 = /cr\r",
         {9, 0, H{"/cr"}, "/cr"}},
        {"carriage return and line feed",
         Bom + "\r\nChipSel = 9\r\n[PathHistory]\r\nCount = 1\r\nPath_1 = /crlf\r\n",
         {9, 1, H{"/crlf"}, "/crlf"}},
        {"mixed line ends and empty lines, no line end at the end",
         "\n\r\n\rChipSel = 9\n\n\n\r\r[PathHistory]\n\r\r\nCount = 2\r\nPath_1 = /m\r\r"
         "Path_2 = /n",
         {9, 1, H{"/m", "/n"}, "/m"}},
        {"ChipSel 39 is the last chip", "ChipSel = 39\n", {39, 1, H{}, ""}},
        {"ChipSel 40 names no chip", "ChipSel = 40\n", {-1, 1, H{}, ""}},
        {"ChipSel -5 names no chip", "ChipSel = -5\n", {-1, 1, H{}, ""}},
        {"values that are not numbers read as 0",
         "ChipSel = abc\nVerification = x1\n[PathHistory]\nCount = two\nPath_1 = /a\n",
         {0, 0, H{}, ""}},
        {"a sign needs its digits", "ChipSel = - 3\nVerification = +\n", {0, 0, H{}, ""}},
        {"the number at the start counts, with its sign",
         "ChipSel = +12abc\nVerification = 7 ticks\n[PathHistory]\nCount = 1.9\n"
         "Path_1 = /a\n",
         {12, 1, H{"/a"}, "/a"}},
        {"any non-zero Verification ticks", "Verification = -1\n", {0, 1, H{}, ""}},
        {"numbers beyond int stop at its ends",
         "ChipSel = 99999999999999999999\nVerification = -99999999999999999999\n"
         "[PathHistory]\nCount = 4294967297\nPath_1 = /a\n",
         {-1, 1, H{"/a"}, "/a"}},
        {"the mark alone", Bom, {0, 1, H{}, ""}},
        {"a binary file", binary, {0, 1, H{}, ""}},
        {"a binary file after the mark", Bom + binary, {0, 1, H{}, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.file), c.shown);
    }
}

TEST_F(SettingsTest, AMissingOrUnreadableFileGivesTheDefaults) {
    const std::string good = Bom + "\nChipSel = 3\nVerification = 0\n";
    struct Case {
        const char* name;
        std::string path;
        bool readFails;
    };
    const Case cases[] = {
        {"missing", (scratch / "missing.ini").string(), false},
        {"a directory", scratch.string(), false},
        {"empty", (scratch / "empty.ini").string(), false},
        {"the read fails", file, true},
    };
    Put((scratch / "empty.ini").string(), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(file, good);
        NewWindow();
        DisarmFileFaults();
        if (c.readFails) {
            ArmFileFault(FileFault::Read);
        }
        LoadSettings(c.path);
        EXPECT_EQ(FiredFileFaults(), c.readFails ? 1 : 0);
        EXPECT_EQ(WhatIsShown(), (Shown{0, 1, {}, ""}));
        EXPECT_TRUE(headless::MessageBoxes().empty());
    }
}

TEST_F(SettingsTest, NonAsciiPathsComeBackUnchanged) {
    const std::vector<std::string> history = {"/home/пользователь/Прошивки/мигалка.bin",
                                              "/tmp/ü €/𝄞.epp"};
    SetControls(4, 1, history);
    SaveSettings(file);
    EXPECT_EQ(Bytes(file),
              OnDisk(Bom + "\nChipSel = 4\nVerification = 1\n[PathHistory]\nCount = 2\n"
                           "Path_1 = /home/пользователь/Прошивки/мигалка.bin\n"
                           "Path_2 = /tmp/ü €/𝄞.epp\n"));
    NewWindow();
    LoadSettings(file);
    EXPECT_EQ(WhatIsShown(), (Shown{4, 1, history, history[0]}));
}

TEST_F(SettingsTest, AHandWrittenFileIsReadAsLatin1AndSavedInTheWritersFormat) {
    // No mark, so every byte is one ISO 8859-1 character; the comment, the other key, the
    // blanks and the chip out of range are gone after the save.
    Put(file, "; my settings\r\nChipSel = 40\r\nTheme = dark\r\n[PathHistory]\r\nCount = 2\r\n"
              "Path_1 = /home/j\xFCrgen/d\xE9j\xE0 vu.bin   \r\nPath_2 = /\xA9\xFF.bin\r\n");
    LoadSettings(file);
    EXPECT_EQ(WhatIsShown(),
              (Shown{-1, 1, {"/home/jürgen/déjà vu.bin", "/©ÿ.bin"}, "/home/jürgen/déjà vu.bin"}));
    SaveSettings(file);
    EXPECT_EQ(Bytes(file),
              OnDisk(Bom + "\nChipSel = -1\nVerification = 1\n[PathHistory]\nCount = 2\n"
                           "Path_1 = /home/jürgen/déjà vu.bin\nPath_2 = /©ÿ.bin\n"));
}

TEST_F(SettingsTest, BrokenUtf8AfterTheMarkBecomesReplacementCharacters) {
    // A stray continuation byte, a truncated sequence, an overlong form and a surrogate.
    const std::string shown = Load(Bom + "[PathHistory]\nCount = 1\nPath_1 = /a\x80"
                                         "b\xD0/\xC0\xAF\xED\xA0\x80.bin\n")
                                  .field;
    EXPECT_EQ(shown, "/a\uFFFDb\uFFFD/\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD.bin");
}

TEST_F(SettingsTest, AFailedSaveLeavesTheOldFileByteForByte) {
    const std::string old =
        "; kept\r\nChipSel = 12\r\n[PathHistory]\r\nCount = 1\r\nPath_1 = /x\r\n";
    const FileFault faults[] = {FileFault::Open,  FileFault::Sync,  FileFault::Rename,
                                FileFault::Write, FileFault::Flush, FileFault::Close};
    SetControls(3, 0, {"/new.bin"});
    for (FileFault fault : faults) {
        SCOPED_TRACE(static_cast<int>(fault));
        for (bool oldFileThere : {true, false}) {
            SCOPED_TRACE(oldFileThere ? "over an old file" : "no old file");
            fs::remove(file);
            if (oldFileThere) {
                Put(file, old);
            }
            DisarmFileFaults();
            ArmFileFault(fault);
            SaveSettings(file);
            EXPECT_EQ(FiredFileFaults(), 1);
            EXPECT_EQ(fs::exists(file), oldFileThere);
            if (oldFileThere) {
                EXPECT_EQ(Bytes(file), old);
            }
            EXPECT_EQ(std::distance(fs::directory_iterator(scratch), fs::directory_iterator()),
                      oldFileThere ? 1 : 0)
                << "a temporary file was left behind";
        }
    }
    EXPECT_TRUE(headless::MessageBoxes().empty());

    // The same save without a fault replaces the file.
    DisarmFileFaults();
    SaveSettings(file);
    EXPECT_EQ(Bytes(file),
              OnDisk(Bom + "\nChipSel = 3\nVerification = 0\n[PathHistory]\nCount = 1\n"
                           "Path_1 = /new.bin\n"));
}

// What lies in the scratch directory: each name with what it is (a file with its size and
// first bytes), so a test sees whether a save changed, added or left anything.
std::map<std::string, std::string> Listing(const fs::path& directory) {
    std::map<std::string, std::string> listing;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        std::string what;
        if (entry.is_symlink()) {
            what = "link to " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::string head(100, '\0');
            head.resize(static_cast<std::size_t>(in.read(head.data(), 100).gcount()));
            what = "file of " + std::to_string(entry.file_size()) + " bytes: " + head;
        } else {
            what = "other";
        }
        listing[entry.path().filename().string()] = what;
    }
    return listing;
}

TEST_F(SettingsTest, AFileThatWasThereButCouldNotBeReadIsNeverReplaced) {
    const std::string good = Bom + "\nChipSel = 3\nVerification = 0\n";
    const std::uint64_t limit = 16 * 1024 * 1024;
    struct Case {
        const char* name;
        std::function<void()> arrange; // the file as the start meets it
        std::optional<FileFault> fault;
        Shown shown;
        bool replaced;
    };
    const auto padded = [this, good](std::uint64_t bytes) {
        return [this, good, bytes] {
            Put(file, good);
            fs::resize_file(file, bytes); // zeros after the entries: no more lines
        };
    };
    const Case cases[] = {
        {"it cannot be opened", [&] { Put(file, good); }, FileFault::Open, {0, 1, {}, ""}, false},
        {"the read breaks off", [&] { Put(file, good); }, FileFault::Read, {0, 1, {}, ""}, false},
        {"a valid file above 16 MiB", padded(limit + 1), std::nullopt, {0, 1, {}, ""}, false},
#ifndef _WIN32
        {"a FIFO: no wait for a writer",
         [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); },
         std::nullopt,
         {0, 1, {}, ""},
         false},
        {"a link loop",
         [&] {
             fs::create_symlink("loop.ini", file);
             fs::create_symlink("DFU_Setting.ini", scratch / "loop.ini");
         },
         std::nullopt,
         {0, 1, {}, ""},
         false},
#endif
        {"a directory", [&] { fs::create_directory(file); }, std::nullopt, {0, 1, {}, ""}, false},
        // and what could be read is replaced
        {"exactly 16 MiB", padded(limit), std::nullopt, {3, 0, {}, ""}, true},
        {"an empty file", [&] { Put(file, ""); }, std::nullopt, {0, 1, {}, ""}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        c.arrange();
        const std::map<std::string, std::string> before = Listing(scratch);
        NewWindow();
        DisarmFileFaults();
        if (c.fault) {
            ArmFileFault(*c.fault);
        }
        LoadSettings(file);
        EXPECT_EQ(FiredFileFaults(), c.fault ? 1 : 0);
        EXPECT_EQ(WhatIsShown(), c.shown);

        SetControls(5, 1, {"/new.bin"});
        SaveSettings(file);
        if (c.replaced) {
            EXPECT_EQ(Bytes(file), OnDisk(Bom + "\nChipSel = 5\nVerification = 1\n[PathHistory]\n"
                                                "Count = 1\nPath_1 = /new.bin\n"));
            EXPECT_EQ(Listing(scratch).size(), 1u) << "a temporary file was left behind";
        } else {
            EXPECT_EQ(Listing(scratch), before);
        }
        EXPECT_TRUE(headless::MessageBoxes().empty());
    }
}

#ifndef _WIN32
TEST_F(SettingsTest, ASymbolicLinkIsFollowedAndItsTargetRewritten) {
    // DFU_Setting.ini -> ../shared/link.ini -> <absolute>/real/settings.ini
    const fs::path real = scratch / "real" / "settings.ini";
    const fs::path shared = scratch / "shared" / "link.ini";
    const fs::path bin = scratch / "bin";
    for (const fs::path& directory : {real.parent_path(), shared.parent_path(), bin}) {
        fs::create_directories(directory);
    }
    fs::create_symlink(real, shared);
    fs::create_symlink("../shared/link.ini", bin / "DFU_Setting.ini");
    const std::string link = (bin / "DFU_Setting.ini").string();
    const std::string expected = OnDisk(Bom + "\nChipSel = 2\nVerification = 0\n[PathHistory]\n"
                                              "Count = 1\nPath_1 = /fw.bin\n");
    for (const bool targetThere : {false, true}) {
        SCOPED_TRACE(targetThere ? "over the target" : "the link's target does not exist yet");
        fs::remove(real);
        if (targetThere) {
            Put(real.string(), "ChipSel = 9\n");
        }
        NewWindow();
        LoadSettings(link);
        EXPECT_EQ(GuiGetState(ChipCombo), targetThere ? 9 : 0);
        SetControls(2, 0, {"/fw.bin"});
        SaveSettings(link);

        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), "../shared/link.ini");
        EXPECT_TRUE(fs::is_symlink(shared));
        EXPECT_EQ(Bytes(real.string()), expected);
        for (const fs::path& directory : {real.parent_path(), shared.parent_path(), bin}) {
            EXPECT_EQ(Listing(directory).size(), 1u) << directory << " holds more than before";
        }
    }
}

// As for a file that cannot be written: nothing is saved, the link's target keeps its bytes.
TEST_F(SettingsTest, ALinkPlantedInASharedFolderByAnotherUserIsLeftAlone) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root gives a link to another user: CI runs as root";
    }
    const fs::path victim = scratch / "victim.txt";
    const fs::path shared = scratch / "shared";
    fs::create_directories(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    Put(victim.string(), "precious\n");
    const fs::path link = shared / "DFU_Setting.ini";
    fs::create_symlink(victim, link);
    ASSERT_EQ(lchown(link.c_str(), 4242, static_cast<gid_t>(-1)), 0);
    NewWindow();
    LoadSettings(link.string());
    SetControls(2, 0, {"/fw.bin"});
    SaveSettings(link.string());
    EXPECT_EQ(Bytes(victim.string()), "precious\n");
    EXPECT_EQ(Listing(shared), (std::map<std::string, std::string>{
                                   {"DFU_Setting.ini", "link to " + victim.string()}}));
    EXPECT_TRUE(headless::MessageBoxes().empty());
}

TEST_F(SettingsTest, ASaveKeepsThePermissionsAndRewritesOnlyWhatTheSystemLetsItRewrite) {
    // Root may write any file, so a read-only file is rewritten only for root, as the system
    // would empty and rewrite it. Other users: the e2e test settings_protection.
    const bool root = geteuid() == 0;
    struct Case {
        fs::perms mode;
        bool replaced;
    };
    using P = fs::perms;
    const Case cases[] = {
        {P::owner_read | P::owner_write, true},
        {P::owner_read | P::owner_write | P::group_read | P::others_read, true},
        {P::owner_read | P::owner_write | P::group_write | P::set_gid, true},
        {P::owner_read | P::group_read | P::others_read, root},
        {P::none, root},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        fs::remove(file);
        Put(file, "ChipSel = 9\n");
        fs::permissions(file, c.mode);
        NewWindow();
        SetControls(4, 1, {});
        SaveSettings(file);
        EXPECT_EQ(fs::status(file).permissions(), c.mode);
        fs::permissions(file, P::owner_read | P::owner_write); // to read it as any user
        EXPECT_EQ(Bytes(file), c.replaced ? OnDisk(Bom + "\nChipSel = 4\nVerification = 1\n"
                                                         "[PathHistory]\nCount = 0\n")
                                          : "ChipSel = 9\n");
        EXPECT_EQ(Listing(scratch).size(), 1u);
    }
}

TEST_F(SettingsTest, TwoInstancesSavingAtOnceLeaveOnlyCompleteFiles) {
    // Two processes save in a loop, each its own settings, while this one reads: every read
    // finds one of the two files whole, and no save fails.
    const std::string first = FormatSettings({1, 1, {"/first/a.bin", "/first/b.bin"}});
    const std::string second =
        FormatSettings({39, 0, {"/second/" + std::string(3000, 'x') + ".bin"}});
    ASSERT_TRUE(WriteFileReplacing(file, first));
    constexpr int Saves = 400;
    pid_t savers[2];
    for (int i = 0; i < 2; ++i) {
        savers[i] = fork();
        ASSERT_NE(savers[i], -1);
        if (savers[i] == 0) {
            int failed = 0;
            for (int k = 0; k < Saves; ++k) {
                failed += WriteFileReplacing(file, i == 0 ? first : second) ? 0 : 1;
            }
            _exit(failed == 0 ? 0 : 1);
        }
    }
    int reads = 0;
    int torn = 0;
    std::optional<int> statuses[2];
    while (!statuses[0] || !statuses[1]) {
        std::vector<std::uint8_t> bytes;
        const FileRead read = ReadFileUpTo(file, 1 << 20, bytes);
        const std::string text(bytes.begin(), bytes.end());
        torn += read == FileRead::Done && (text == first || text == second) ? 0 : 1;
        ++reads;
        for (int i = 0; i < 2; ++i) {
            int status = 0;
            if (!statuses[i] && waitpid(savers[i], &status, WNOHANG) == savers[i]) {
                statuses[i] = status;
            }
        }
    }
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    for (const std::optional<int>& status : statuses) {
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "a save failed";
    }
    const std::string last = Bytes(file);
    EXPECT_TRUE(last == first || last == second);
    EXPECT_EQ(Listing(scratch).size(), 1u) << "a temporary file was left behind";
}
#endif

#ifndef _WIN32
// Where the file lives on Linux; these tests change the variables the location reads.
class SettingsLocationTest : public SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        for (auto& [name, value] : environment) {
            const char* set = std::getenv(name);
            value = set == nullptr ? std::nullopt : std::optional<std::string>(set);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : environment) {
            if (value) {
                setenv(name, value->c_str(), 1);
            } else {
                unsetenv(name);
            }
        }
        SettingsTest::TearDown();
    }

    std::pair<const char*, std::optional<std::string>> environment[2] = {{"XDG_CONFIG_HOME", {}},
                                                                         {"HOME", {}}};
};

TEST_F(SettingsLocationTest, TheSettingsStayBesideTheExecutableWhenItsDirectoryCanBeWritten) {
    fs::current_path(scratch);
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    // even when the user's folder holds a file
    fs::create_directories(scratch / "config" / "tarvik");
    Put((scratch / "config" / "tarvik" / "DFU_Setting.ini").string(), "ChipSel = 3\n");
    EXPECT_EQ(SettingsReadPath(), "DFU_Setting.ini");
    EXPECT_EQ(SettingsSavePath(), "DFU_Setting.ini");
}

TEST_F(SettingsLocationTest, TheUserConfigurationDirectoryFollowsTheXdgRules) {
    struct Case {
        const char* config; // nullptr: unset
        const char* home;
        std::string expected;
    };
    const Case cases[] = {
        {"/cfg", "/home/u", "/cfg"},
        {nullptr, "/home/u", "/home/u/.config"},
        {"", "/home/u", "/home/u/.config"},
        {"relative/cfg", "/home/u", "/home/u/.config"},
        {nullptr, nullptr, ""},
        {nullptr, "relative", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        for (auto [name, value] : {std::pair{"XDG_CONFIG_HOME", c.config}, {"HOME", c.home}}) {
            if (value == nullptr) {
                unsetenv(name);
            } else {
                setenv(name, value, 1);
            }
        }
        EXPECT_EQ(UserConfigDirectory(), c.expected);
    }
}

// Makes directory read-only for this process alone: a private mount namespace (a user
// namespace too when not root) with a read-only bind mount. False when the system allows none.
bool MakeReadOnlyHere(const std::string& directory) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWNS) != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return false;
        }
        const auto write = [](const char* path, const std::string& text) {
            std::ofstream(path) << text;
        };
        write("/proc/self/setgroups", "deny");
        write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount(directory.c_str(), directory.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, directory.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) ==
               0;
}

TEST_F(SettingsLocationTest,
       AReadOnlyDirectoryKeepsItsFileAndTheSettingsMoveToTheUserConfiguration) {
    const fs::path readOnly = scratch / "bin";
    const fs::path config = scratch / "config";
    const std::string moved = (config / "tarvik" / "DFU_Setting.ini").string();
    fs::create_directories(readOnly);
    const std::string old = "ChipSel = 12\n"; // a preset shipped beside the program
    Put((readOnly / "DFU_Setting.ini").string(), old);

    // The child runs a start and an exit, then a second start, inside its own read-only view;
    // the checks happen out here. Its exit status has one bit for each check that failed.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        if (!MakeReadOnlyHere(readOnly.string())) {
            _exit(77);
        }
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        if (chdir(readOnly.c_str()) != 0) {
            _exit(1);
        }
        int failed = 0;
        failed |= SettingsReadPath() == "DFU_Setting.ini" ? 0 : 2; // no file of the user's yet
        LoadSettings(SettingsReadPath());
        failed |= GuiGetState(ChipCombo) == 12 ? 0 : 4; // the preset was read
        SetControls(7, 0, {"/fw.bin"});
        SaveSettings("DFU_Setting.ini"); // cannot be written here: nothing changes
        failed |= SettingsSavePath() == moved ? 0 : 8;
        SaveSettings(SettingsSavePath());
        failed |= SettingsReadPath() == moved ? 0 : 16; // from now on the user's file is read
        _exit(failed);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "no read-only bind mount can be made here";
    }
    ASSERT_EQ(WEXITSTATUS(status), 0) << "bits of the failed checks in the child";

    EXPECT_EQ(Bytes((readOnly / "DFU_Setting.ini").string()), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(readOnly), fs::directory_iterator()), 1);
    EXPECT_EQ(Bytes(moved), Bom + "\nChipSel = 7\nVerification = 0\n[PathHistory]\n"
                                  "Count = 1\nPath_1 = /fw.bin\n");
    for (const fs::path& created : {config, config / "tarvik"}) {
        SCOPED_TRACE(created.string());
        EXPECT_EQ(fs::status(created).permissions(), fs::perms::owner_all);
    }

    NewWindow();
    LoadSettings(moved);
    EXPECT_EQ(WhatIsShown(), (Shown{7, 0, {"/fw.bin"}, "/fw.bin"}));
}

#endif // _WIN32

} // namespace
