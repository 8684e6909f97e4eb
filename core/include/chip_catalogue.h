// The 39 supported chips: name, USB product id (vendor 0x03EB), family and memory map.
#pragma once

#include "dfu.h"

#include <cstdint>
#include <string>

constexpr std::uint16_t DFU_VENDOR_ID = 0x03EB;
constexpr int CHIP_COUNT = 39;
constexpr ChipIndex CHIP_NOT_LISTED = 127;

constexpr ChipFamily FamilyNone = 0;
constexpr ChipFamily FamilyAvr8 = 2;
constexpr ChipFamily FamilyAvr32 = 4;
constexpr ChipFamily FamilyXmega = 8;

// The tests the command layer makes on a record's family bits, as stored. The AVR8 test takes
// bit 0 with bit 1, though no row sets it.
constexpr ChipFamily FamilyAvr8Bits = 0x03;
constexpr bool FamilySpeaksUnitDialect(ChipFamily family) { // XMEGA or AVR32
    return (family & (FamilyXmega | FamilyAvr32)) != 0;
}
constexpr bool FamilyIsXmega(ChipFamily family) {
    return (family & FamilyXmega) != 0;
}
constexpr bool FamilyHasAvr8Bits(ChipFamily family) {
    return (family & FamilyAvr8Bits) != 0;
}

std::string ChipName(int chip);                        // "????" outside 1..39
std::uint16_t ChipProductId(int chip);                 // 0 outside 1..39
ChipIndex ChipIndexOfProduct(std::uint16_t productId); // CHIP_NOT_LISTED when in no row
ChipFamily ChipFamilyOf(int chip);                     // FamilyNone outside 1..39

// The memories of one part, and the Flash addresses its application may use: the factory
// bootloader's own area lies outside them where it is known (the top of Flash on the AVR8
// parts, the first 8 KB on AVR32; the XMEGA bootloader lies outside the application Flash).
struct MemoryMap {
    std::uint32_t flashBytes = 0;
    std::uint32_t eepromBytes = 0;
    std::uint32_t applicationFirst = 0;
    std::uint32_t applicationEnd = 0; // after the application's last byte
};

// The memories of the part that the four signature bytes of the identification name, where a
// row stands for parts of several sizes; the row's figures for a signature the catalogue does
// not know or for none (nullptr). All zero outside 1..39.
MemoryMap ChipMemoryMap(int chip, const std::uint8_t* signature);

// Bytes of the map's Flash or EEPROM; 0 for another kind and where the part has none.
std::uint32_t MemoryBytes(const MemoryMap& map, MemoryKind kind);
