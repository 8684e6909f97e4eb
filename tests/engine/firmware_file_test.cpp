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

    // The same text under another name is an image of its characters, from address 0.
    const auto raw = LoadFirmwareImage(Make("app.bin", hex), 0, refusal);
    ASSERT_TRUE(raw.has_value());
    ASSERT_EQ(raw->size(), 1u);
    EXPECT_EQ(raw->front().first, 0u);
    EXPECT_EQ(raw->front().bytes, std::vector<std::uint8_t>(hex.begin(), hex.end()));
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
