// The file layer and the text conversions on Windows, where names travel in UTF-16 and
// rename() does not replace: Cyrillic and other non-ASCII names, saving over an old file,
// the program's own path.
#include "files.h"
#include "win32_text.h"

#include <gtest/gtest.h>

#include <process.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class FilesTest : public testing::Test {
  protected:
    void SetUp() override {
        startDirectory = fs::current_path();
        // UTF-8 as every path inside the program; "Прошивки" and a G clef beyond the BMP.
        root = Utf8(fs::temp_directory_path().wstring()) + "/tarvik-файлы-" +
               std::to_string(_getpid());
        fs::remove_all(fs::u8path(root));
        fs::create_directories(fs::u8path(root + "/Прошивки \xF0\x9D\x84\x9E"));
    }
    void TearDown() override {
        fs::current_path(startDirectory);
        fs::remove_all(fs::u8path(root));
    }
    std::string root;
    fs::path startDirectory;
};

std::vector<std::uint8_t> BytesOf(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST_F(FilesTest, NonAsciiNamesAreWrittenFoundAndReadBack) {
    const std::string directory = root + "/Прошивки \xF0\x9D\x84\x9E";
    const std::string file = directory + "/мигалка.bin";
    // Bytes that text mode would change: a lone LF, CR LF and the old end-of-file mark.
    const std::string content = "\x01\n\r\n\x1A\xFF";
    ASSERT_TRUE(WriteFileReplacing(file, content));

    std::uint64_t size = 0;
    EXPECT_EQ(PathKindOf(file, &size), PathKind::File);
    EXPECT_EQ(size, content.size());
    EXPECT_TRUE(IsNonEmptyFile(file));
    EXPECT_EQ(PathKindOf(directory), PathKind::Directory);
    EXPECT_EQ(PathKindOf(directory + "/нет.bin"), PathKind::Missing);

    std::vector<std::uint8_t> read;
    ASSERT_TRUE(ReadWholeFile(file, 100, read));
    EXPECT_EQ(read, BytesOf(content));
    // the same name, as Windows spells it
    EXPECT_TRUE(fs::exists(fs::path(Utf16(file))));
}

TEST_F(FilesTest, SavingOverAnOldFileReplacesItWhole) {
    const std::string file = root + "/DFU_Setting.ini";
    ASSERT_TRUE(WriteFileReplacing(file, std::string(5000, 'o')));
    ASSERT_TRUE(WriteFileReplacing(file, "new"));
    std::vector<std::uint8_t> read;
    ASSERT_TRUE(ReadWholeFile(file, 100, read));
    EXPECT_EQ(read, BytesOf("new"));
    // nothing left beside it
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::u8path(root)), fs::directory_iterator()), 2);
}

TEST_F(FilesTest, AReadOnlyFileIsNotReplaced) {
    const std::string file = root + "/DFU_Setting.ini";
    ASSERT_TRUE(WriteFileReplacing(file, "old"));
    fs::permissions(fs::u8path(file), fs::perms::owner_read); // the read-only attribute
    EXPECT_FALSE(WriteFileReplacing(file, "new"));
    fs::permissions(fs::u8path(file), fs::perms::owner_all);
    std::vector<std::uint8_t> read;
    ASSERT_TRUE(ReadWholeFile(file, 100, read));
    EXPECT_EQ(read, BytesOf("old"));
}

TEST_F(FilesTest, AWritableFolderIsToldSoAndKeepsNothingOfTheTry) {
    EXPECT_TRUE(IsWritableDirectory(root));
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::u8path(root)), fs::directory_iterator()), 1);
    EXPECT_FALSE(IsWritableDirectory(root + "/нет такой"));
}

TEST(UserConfigDirectory, IsAppDataWhenItIsAnAbsolutePath) {
    const wchar_t* set = _wgetenv(L"APPDATA");
    const std::wstring saved = set == nullptr ? L"" : set;
    struct Case {
        const wchar_t* appData;
        std::string expected;
    };
    const Case cases[] = {
        {L"C:\\Users\\Пётр\\AppData\\Roaming", "C:\\Users\\Пётр\\AppData\\Roaming"},
        {L"AppData", ""},
        {L"", ""},
    };
    for (const Case& c : cases) {
        _wputenv_s(L"APPDATA", c.appData);
        EXPECT_EQ(UserConfigDirectory(), c.expected);
    }
    _wputenv_s(L"APPDATA", saved.c_str());
}

TEST_F(FilesTest, RelativeNamesFollowTheCurrentDirectory) {
    const std::string directory = root + "/Прошивки \xF0\x9D\x84\x9E";
    ASSERT_TRUE(SetCurrentDirectory(directory));
    ASSERT_TRUE(WriteFileReplacing("образ.epp", "ab"));
    std::vector<std::uint8_t> read;
    ASSERT_TRUE(ReadWholeFile(directory + "/образ.epp", 100, read));
    EXPECT_EQ(read, BytesOf("ab"));
    EXPECT_FALSE(SetCurrentDirectory(root + "/нет такой"));
}

TEST(ExecutablePath, NamesThisProgramInFull) {
    const std::string path = ExecutablePath();
    EXPECT_TRUE(fs::u8path(path).is_absolute()) << path;
    EXPECT_EQ(fs::u8path(path).filename(), "win32_tests.exe");
    EXPECT_EQ(PathKindOf(path), PathKind::File);
}

TEST(Win32Text, Utf8AndUtf16CarryTheSameCharacters) {
    struct Case {
        std::string utf8;
        std::wstring utf16;
    };
    const Case cases[] = {
        {"", L""},
        {"Tarvik 1.0  x64", L"Tarvik 1.0  x64"},
        {"Записать Flash", L"Записать Flash"},
        {"\xF0\x9D\x84\x9E", L"\xD834\xDD1E"}, // beyond the BMP: a surrogate pair
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(Utf8(c.utf16), c.utf8) << c.utf8;
    }
    // Broken input loses only the broken character.
    EXPECT_EQ(Utf16("a\xFF"
                    "b"),
              L"a\uFFFDb");
    EXPECT_EQ(Utf8(std::wstring(L"a\xD800"
                                L"b")),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(Win32Text, TheDialogFilterEndsEveryPartWithANulAndTheListWithOneMore) {
    const wchar_t expected[] = L"Прошивки\0*.bin;*.epp\0Все файлы\0*.*\0\0";
    EXPECT_EQ(DialogFilter("Прошивки|*.bin;*.epp|Все файлы|*.*"),
              std::wstring(expected, std::size(expected) - 1)); // without the literal's own NUL
    EXPECT_EQ(DialogFilter(""), L"");
}

} // namespace
