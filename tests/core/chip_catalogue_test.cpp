#include "chip_catalogue.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

struct Row {
    int chip;
    const char* name;
    std::uint16_t productId;
    ChipFamily family;
};

const Row rows[] = {
    {1, "AT90USB82", 0x2FF7, 2},       {2, "AT90USB162", 0x2FFA, 2},
    {3, "AT90USB646", 0x2FF9, 2},      {4, "AT90USB647", 0x2FF9, 2},
    {5, "AT90USB1286", 0x2FFB, 2},     {6, "AT90USB1287", 0x2FFB, 2},
    {7, "ATmega16U4", 0x2FF3, 2},      {8, "ATmega32U4", 0x2FF4, 2},
    {9, "ATmega32U6", 0x2FF2, 2},      {10, "ATmega16U2", 0x2FEF, 2},
    {11, "ATmega32U2", 0x2FF0, 2},     {12, "ATxmega64C3", 0x2FD6, 8},
    {13, "ATxmega128C3", 0x2FD7, 8},   {14, "ATxmega16C4", 0x2FD8, 8},
    {15, "ATxmega32C4", 0x2FD9, 8},    {16, "ATxmega256C3", 0x2FDA, 8},
    {17, "ATxmega384C3", 0x2FDB, 8},   {18, "ATxmega64A4U", 0x2FDD, 8},
    {19, "ATxmega128A4U", 0x2FDE, 8},  {20, "ATxmegaA64B3", 0x2FDF, 8},
    {21, "ATxmega128B3", 0x2FE0, 8},   {22, "ATxmega64B1", 0x2FE1, 8},
    {23, "ATxmega256A3BU", 0x2FE2, 8}, {24, "ATxmega16A4U", 0x2FE3, 8},
    {25, "ATxmega32A4U", 0x2FE4, 8},   {26, "ATxmega64A3U", 0x2FE5, 8},
    {27, "ATxmega128A3U", 0x2FE6, 8},  {28, "ATxmega192A3U", 0x2FE7, 8},
    {29, "ATxmega64A1U", 0x2FE8, 8},   {30, "ATxmega128B1", 0x2FEA, 8},
    {31, "ATxmega256A3U", 0x2FEC, 8},  {32, "ATxmega128A1U", 0x2FED, 8},
    {33, "AT32UCL3 / L4", 0x2FDC, 4},  {34, "AT32UC3D", 0x2FE9, 4},
    {35, "AT32UC3C", 0x2FEB, 4},       {36, "AT32UC3A", 0x2FF8, 4},
    {37, "AT32UC3A3", 0x2FF1, 4},      {38, "AT32AP7200", 0x2FF5, 4},
    {39, "AT32UC3B", 0x2FF6, 4},
};

TEST(ChipCatalogue, EveryRowHasItsNameIdAndFamily) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ChipName(row.chip), row.name);
        EXPECT_EQ(ChipProductId(row.chip), row.productId);
        EXPECT_EQ(ChipFamilyOf(row.chip), row.family);
        const int expectedBack = row.chip == 4 ? 3 : row.chip == 6 ? 5 : row.chip;
        EXPECT_EQ(ChipIndexOfProduct(row.productId), expectedBack);
    }
}

TEST(ChipCatalogue, SharedProductIdsMapToTheFirstRow) {
    EXPECT_EQ(ChipIndexOfProduct(0x2FF9), 3);
    EXPECT_EQ(ChipIndexOfProduct(0x2FFB), 5);
}

TEST(ChipCatalogue, ValuesOutsideTheRows) {
    for (int chip : {0, 40, -1, 127}) {
        SCOPED_TRACE(chip);
        EXPECT_EQ(ChipName(chip), "????");
        EXPECT_EQ(ChipProductId(chip), 0);
        EXPECT_EQ(ChipFamilyOf(chip), 0);
        const MemoryMap map = ChipMemoryMap(chip, nullptr);
        EXPECT_EQ(map.flashBytes, 0u);
        EXPECT_EQ(map.eepromBytes, 0u);
        EXPECT_EQ(map.applicationEnd, 0u);
    }
    EXPECT_EQ(ChipIndexOfProduct(0), CHIP_NOT_LISTED);
    EXPECT_EQ(ChipIndexOfProduct(0x2FEE), CHIP_NOT_LISTED);
    EXPECT_EQ(ChipIndexOfProduct(0xFFFF), CHIP_NOT_LISTED);
}

TEST(ChipCatalogue, MemorySizesOfSomeRowsAndOfNoMemory) {
    const auto bytes = [](int chip, MemoryKind kind) {
        return MemoryBytes(ChipMemoryMap(chip, nullptr), kind);
    };
    EXPECT_EQ(bytes(8, MemoryFlash), 32u * 1024); // ATmega32U4
    EXPECT_EQ(bytes(8, MemoryEeprom), 1024u);
    EXPECT_EQ(bytes(17, MemoryFlash), 384u * 1024); // ATxmega384C3
    EXPECT_EQ(bytes(36, MemoryEeprom), 0u);         // AT32UC3A: no EEPROM
    EXPECT_EQ(bytes(38, MemoryFlash), 0u);          // AT32AP7200: no internal Flash
    for (const MemoryKind kind : {-1, 2, 5}) {
        EXPECT_EQ(bytes(8, kind), 0u) << kind;
    }
}

constexpr std::uint32_t KB = 1024;

// Where a row covers parts of several sizes, the signature's part number decides; a signature
// the table does not know, or one of another layout, keeps the row's figures.
TEST(ChipCatalogue, TheSignatureChoosesThePartOfARow) {
    struct Case {
        int chip;
        std::array<std::uint8_t, 4> signature;
        std::uint32_t flashBytes;
    };
    const Case cases[] = {
        {36, {0x1F, 0x1E, 0xDC, 0x00}, 512 * KB}, // AT32UC3A0512
        {36, {0x1F, 0x1E, 0xDF, 0x01}, 256 * KB}, // AT32UC3A0256, any revision
        {36, {0x1F, 0x1E, 0xE2, 0x00}, 128 * KB}, // AT32UC3A0128
        {36, {0x1F, 0x1E, 0xE0, 0x00}, 256 * KB}, // AT32UC3A1256
        {36, {0x1F, 0x1E, 0xE3, 0x00}, 128 * KB}, // AT32UC3A1128
        {36, {0x1F, 0x12, 0x34, 0x00}, 512 * KB}, // an unknown part
        {36, {0x58, 0x1E, 0xE2, 0x00}, 512 * KB}, // another bootloader line's layout
        {36, {0x1F, 0x1E, 0xE6, 0x00}, 512 * KB}, // a UC3B part number
        {39, {0x1F, 0x1E, 0xE6, 0x00}, 128 * KB}, // AT32UC3B0128
        {39, {0x1F, 0x1E, 0xEB, 0x00}, 64 * KB},  // AT32UC3B164
        {39, {0x1F, 0x1E, 0xE9, 0x00}, 512 * KB}, // doubtful: not taken
        {35, {0x1F, 0x20, 0x00, 0x00}, 512 * KB}, // AT32UC3C0512C
        {35, {0x1F, 0x20, 0x03, 0x00}, 64 * KB},  // AT32UC3C064C
        {35, {0x1F, 0x20, 0x09, 0x00}, 256 * KB}, // AT32UC3C2256C
        {35, {0x1F, 0x20, 0x0B, 0x00}, 64 * KB},  // AT32UC3C264C
        {35, {0x1F, 0x20, 0x0C, 0x00}, 512 * KB}, // past the series
        {8, {0x58, 0x1E, 0x95, 0x87}, 32 * KB},   // ATmega32U4: one part
        {8, {0x1F, 0x1E, 0xE2, 0x00}, 32 * KB},   // a UC3 number on an AVR8 row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ChipName(c.chip) + " " + std::to_string(c.signature[1]) + " " +
                     std::to_string(c.signature[2]));
        const MemoryMap map = ChipMemoryMap(c.chip, c.signature.data());
        EXPECT_EQ(map.flashBytes, c.flashBytes);
        EXPECT_EQ(map.eepromBytes, ChipMemoryMap(c.chip, nullptr).eepromBytes);
    }
}

// The application's Flash: below the AVR8 bootloader where its area is known, above the UC3
// bootloader's 8 KB, the whole XMEGA application section.
TEST(ChipCatalogue, TheApplicationAreaLeavesOutTheBootloader) {
    struct Case {
        int chip;
        std::uint32_t first;
        std::uint32_t end;
    };
    const Case cases[] = {
        {8, 0, 0x7000},         // ATmega32U4
        {7, 0, 0x3000},         // ATmega16U4
        {3, 0, 0xF000},         // AT90USB646
        {4, 0, 0xF000},         // AT90USB647
        {5, 0, 0x1E000},        // AT90USB1286
        {6, 0, 0x1E000},        // AT90USB1287
        {10, 0, 0x3000},        // ATmega16U2
        {1, 0, 8 * KB},         // AT90USB82: its area is not known, nothing is left out
        {2, 0, 16 * KB},        // AT90USB162
        {9, 0, 32 * KB},        // ATmega32U6
        {11, 0, 32 * KB},       // ATmega32U2
        {32, 0, 128 * KB},      // ATxmega128A1U
        {36, 0x2000, 512 * KB}, // AT32UC3A
        {33, 0x2000, 64 * KB},  // AT32UCL3 / L4
        {38, 0, 0},             // AT32AP7200: no Flash
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ChipName(c.chip));
        const MemoryMap map = ChipMemoryMap(c.chip, nullptr);
        EXPECT_EQ(map.applicationFirst, c.first);
        EXPECT_EQ(map.applicationEnd, c.end);
    }
    const std::array<std::uint8_t, 4> uc3a0128 = {0x1F, 0x1E, 0xE2, 0x00};
    const MemoryMap small = ChipMemoryMap(36, uc3a0128.data());
    EXPECT_EQ(small.applicationFirst, 0x2000u);
    EXPECT_EQ(small.applicationEnd, 128 * KB);
}

} // namespace
