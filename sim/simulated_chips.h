// The simulator's own statement of every chip it can stand for, from the chip maker's datasheets:
// name, USB product id, series, memory sizes and the bytes that its identification reads give.
// It is written apart from the program's catalogue, so that a slip in either shows when the
// tests hold the two against each other.
#pragma once

#include <array>
#include <cstdint>

namespace sim {

constexpr int SimulatedChipCount = 39;

enum class ChipSeries { Avr8, Xmega, Avr32 };

// The two dialects of the bootloaders' command set.
enum class Dialect {
    Avr8,       // 32-byte write headers, no memory units, identification by command 05
    XmegaAvr32, // 64-byte write headers aligned to 64-byte units, memory units
};

constexpr Dialect DialectOf(ChipSeries series) {
    return series == ChipSeries::Avr8 ? Dialect::Avr8 : Dialect::XmegaAvr32;
}

// Length of a write block's header in each dialect.
constexpr int WriteHeaderSize(Dialect dialect) {
    return dialect == Dialect::Avr8 ? 32 : 64;
}

struct SimulatedChip {
    const char* name;
    std::uint16_t productId; // vendor 03EB
    ChipSeries series;
    std::uint32_t flashBytes;
    std::uint32_t eepromBytes;
    std::array<std::uint8_t, 3> bootloader; // version, Boot ID 1, Boot ID 2
    std::array<std::uint8_t, 4> signature;  // the four signature bytes, in reading order
    // AVR8: the factory bootloader's section at the top of Flash.
    std::uint32_t avr8BootBytes = 0;
};

// The UC3 bootloader's part of Flash, from its start; applications are linked above it.
constexpr std::uint32_t Uc3BootBytes = 8 * 1024;

// chip: 1..39, in the order of the program's chip list; nullptr for anything else.
const SimulatedChip* SimulatedChipOf(int chip);

} // namespace sim
