#include "chip_catalogue.h"

#include <gtest/gtest.h>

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
        EXPECT_EQ(ChipMemoryBytes(chip, MemoryFlash), 0u);
        EXPECT_EQ(ChipMemoryBytes(chip, MemoryEeprom), 0u);
    }
    EXPECT_EQ(ChipIndexOfProduct(0), CHIP_NOT_LISTED);
    EXPECT_EQ(ChipIndexOfProduct(0x2FEE), CHIP_NOT_LISTED);
    EXPECT_EQ(ChipIndexOfProduct(0xFFFF), CHIP_NOT_LISTED);
}

TEST(ChipCatalogue, MemorySizesOfSomeRowsAndOfNoMemory) {
    EXPECT_EQ(ChipMemoryBytes(8, MemoryFlash), 32u * 1024); // ATmega32U4
    EXPECT_EQ(ChipMemoryBytes(8, MemoryEeprom), 1024u);
    EXPECT_EQ(ChipMemoryBytes(17, MemoryFlash), 384u * 1024); // ATxmega384C3
    EXPECT_EQ(ChipMemoryBytes(36, MemoryEeprom), 0u);         // AT32UC3A: no EEPROM
    EXPECT_EQ(ChipMemoryBytes(38, MemoryFlash), 0u);          // AT32AP7200: no internal Flash
    for (const MemoryKind kind : {-1, 2, 5}) {
        EXPECT_EQ(ChipMemoryBytes(8, kind), 0u) << kind;
    }
}

} // namespace
