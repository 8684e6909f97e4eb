#include "intel_hex_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace {

TEST(IntelHexWriter, WritesSixteenByteRecordsAndTheEndRecord) {
    std::vector<std::uint8_t> memory(20);
    std::iota(memory.begin(), memory.end(), std::uint8_t{0});
    memory[19] = 0xFF;
    EXPECT_EQ(IntelHexText(memory), ":10000000000102030405060708090A0B0C0D0E0F78\n"
                                    ":04001000101112FFBA\n"
                                    ":00000001FF\n");
}

TEST(IntelHexWriter, AnEmptyMemoryIsTheEndRecordAlone) {
    EXPECT_EQ(IntelHexText({}), ":00000001FF\n");
}

// Past 64 KiB the 16-bit record address starts again from 0 under a new linear base.
TEST(IntelHexWriter, StartsEachFurther64KiBWithItsLinearBase) {
    std::vector<std::uint8_t> memory(0x20000 + 2, 0xFF);
    memory[0xFFFF] = 0x12;
    memory[0x10000] = 0x34;
    memory[0x20001] = 0x56;
    const std::string text = IntelHexText(memory);
    EXPECT_NE(text.find(":10FFF000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFF12FE\n"
                        ":020000040001F9\n"
                        ":1000000034FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFCB\n"),
              std::string::npos);
    EXPECT_NE(text.find(":020000040002F8\n:02000000FF56A9\n:00000001FF\n"), std::string::npos);
    EXPECT_EQ(text.find(":020000040000"), std::string::npos); // the first base is 0 already
    // 8194 data records, 2 base records, the end record.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 0x2000 + 1 + 2 + 1);
}

// Every record's bytes, checksum included, add up to 0 modulo 256.
TEST(IntelHexWriter, EveryRecordChecksumsToZero) {
    std::vector<std::uint8_t> memory(70000);
    for (std::size_t i = 0; i < memory.size(); ++i) {
        memory[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    const std::string text = IntelHexText(memory);
    std::size_t start = 0;
    int records = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        ASSERT_EQ(text[start], ':');
        unsigned sum = 0;
        for (std::size_t i = start + 1; i < end; i += 2) {
            sum += std::stoul(text.substr(i, 2), nullptr, 16);
        }
        EXPECT_EQ(sum % 256, 0u) << text.substr(start, end - start);
        start = end + 1;
        ++records;
    }
    EXPECT_EQ(records, 4375 + 1 + 1);
}

} // namespace

namespace {

// The AVR32 toolchains put Flash at 0x80000000; a base off a record boundary splits the record
// at the 64 KB line.
TEST(IntelHexWriter, WritesFromTheBaseItIsGiven) {
    EXPECT_EQ(IntelHexText({0x11, 0x22}, 0x80000000),
              ":0200000480007A\n:020000001122CB\n:00000001FF\n");
    std::vector<std::uint8_t> memory(6, 0xAA);
    EXPECT_EQ(IntelHexText(memory, 0xFFFC), ":04FFFC00AAAAAAAA59\n"
                                            ":020000040001F9\n"
                                            ":02000000AAAAAA\n"
                                            ":00000001FF\n");
}

} // namespace
