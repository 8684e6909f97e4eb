#include "firmware_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class FirmwareImageFileTest : public testing::Test {
  protected:
    FirmwareImageFileTest()
        : root(fs::temp_directory_path() / ("tarvik-image-" + std::to_string(getpid()))) {
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~FirmwareImageFileTest() override { fs::remove_all(root); }

    std::string Make(const std::string& name, const std::string& content) const {
        const fs::path path = root / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    fs::path root;
};

TEST_F(FirmwareImageFileTest, NamesSayWhichFilesAreIntelHex) {
    for (const char* name : {"a.hex", "B.HEX", "c.Hex", "d.ihx", "e.IHEX", "f.eep", "g.EEP",
                             "dir/app.hex", "прошивка.hex"}) {
        EXPECT_TRUE(IsIntelHexName(name)) << name;
    }
    for (const char* name :
         {"a.bin", "b.epp", "hex", "c.hex.bak", "d.hexx", "e.he", "f.txt", "noext", ""}) {
        EXPECT_FALSE(IsIntelHexName(name)) << name;
    }
}

TEST_F(FirmwareImageFileTest, ReadsIntelHexByNameAndEverythingElseRaw) {
    const std::string hex = ":0300300002337A1E\r\n:00000001FF\r\n";
    std::string refusal = "stale";

    const auto fromHex = LoadFirmwareImage(Make("app.HEX", hex), 0, refusal);
    ASSERT_TRUE(fromHex.has_value());
    EXPECT_EQ(refusal, "");
    ASSERT_EQ(fromHex->size(), 1u);
    EXPECT_EQ(fromHex->front().first, 0x30u);
    EXPECT_EQ(fromHex->front().bytes, (std::vector<std::uint8_t>{0x02, 0x33, 0x7A}));
}

// A name that says raw image over a whole Intel HEX text is refused, so that the chip never gets
// the text; what is only partly HEX-like stays a raw image of its bytes, from address 0.
TEST_F(FirmwareImageFileTest, RefusesIntelHexTextUnderARawName) {
    const std::string refused =
        "Файл содержит текст Intel HEX, а не образ памяти: дайте ему имя с расширением .hex";
    struct Case {
        const char* what;
        std::string content;
        bool isHex;
    };
    const Case cases[] = {
        {"whole HEX, CR LF", ":0300300002337A1E\r\n:00000001FF\r\n", true},
        {"whole HEX, blank lines, lower case, no last line end",
         "\n:0300300002337a1e\n\n:00000001ff", true},
        {"whole HEX, end record first", ":00000001FF\n:0300300002337A1E\n", true},
        {"one bad checksum", ":0300300002337A1F\n:00000001FF\n", false},
        {"no end record", ":0300300002337A1E\n", false},
        {"binary starting with ':'", std::string(":\x00\x01\xFF\n:00000001FF\n", 17), false},
        {"a text line among the records", ":0300300002337A1E\nhello\n:00000001FF\n", false},
        {"only blank lines", "\n\r\n\n", false},
    };
    for (const char* name : {"app.bin", "fw.hex (1)", "fw.hex.txt", "noext"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + ": " + c.what);
            std::string refusal = "stale";
            const auto image = LoadFirmwareImage(Make(name, c.content), 0, refusal);
            if (c.isHex) {
                EXPECT_FALSE(image.has_value());
                EXPECT_EQ(refusal, refused);
                continue;
            }
            ASSERT_TRUE(image.has_value());
            EXPECT_EQ(refusal, "");
            ASSERT_EQ(image->size(), 1u);
            EXPECT_EQ(image->front().first, 0u);
            EXPECT_EQ(image->front().bytes,
                      std::vector<std::uint8_t>(c.content.begin(), c.content.end()));
        }
    }
}

TEST_F(FirmwareImageFileTest, CountsIntelHexAddressesFromTheFlashBase) {
    const std::string hex = ":0200000480007A\n:02000400D70320\n:00000001FF\n";
    std::string refusal;
    const auto image = LoadFirmwareImage(Make("uc3.hex", hex), 0x80000000, refusal);
    ASSERT_TRUE(image.has_value()) << refusal;
    EXPECT_EQ(image->front().first, 4u);
}

TEST_F(FirmwareImageFileTest, SaysWhyAMalformedFileIsRefusedButNotWhyAFileIsUnreadable) {
    std::string refusal;
    EXPECT_FALSE(LoadFirmwareImage(Make("bad.eep", ":0100000001FF\n:00000001FF\n"), 0, refusal));
    EXPECT_EQ(refusal, "Строка 1: неверная контрольная сумма FF, должна быть FE");

    EXPECT_FALSE(LoadFirmwareImage((root / "missing.hex").string(), 0, refusal));
    EXPECT_EQ(refusal, "");
    EXPECT_FALSE(LoadFirmwareImage(Make("empty.hex", ""), 0, refusal));
    EXPECT_EQ(refusal, "");
}

} // namespace
