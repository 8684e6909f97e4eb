#include "simulated_chips.h"

namespace sim {
namespace {

constexpr std::uint32_t KB = 1024;

// AVR8: the factory bootloader's version and its two Boot ID bytes DC FB; the first signature
// byte read is the maker code 58, then the chip's three signature bytes.
constexpr SimulatedChip Avr8(const char* name, std::uint16_t productId, std::uint32_t flash,
                             std::uint32_t eeprom, std::uint8_t version, std::uint8_t s1,
                             std::uint8_t s2, std::uint32_t boot) {
    return {name,
            productId,
            ChipSeries::Avr8,
            flash,
            eeprom,
            {version, 0xDC, 0xFB},
            {0x58, 0x1E, s1, s2},
            boot};
}

// XMEGA: the three signature bytes, maker code 1E first, then the revision byte (0).
constexpr SimulatedChip Xmega(const char* name, std::uint16_t productId, std::uint32_t flash,
                              std::uint32_t eeprom, std::uint8_t s1, std::uint8_t s2) {
    return {name,   productId,          ChipSeries::Xmega,   flash,
            eeprom, {0x02, 0x00, 0x00}, {0x1E, s1, s2, 0x00}};
}

// AVR32 parts have no EEPROM, and their datasheets give no signature row of this form: the model
// answers the maker code 1E and the row's product id, so that each row is told apart.
constexpr SimulatedChip Avr32(const char* name, std::uint16_t productId, std::uint32_t flash) {
    return {name,
            productId,
            ChipSeries::Avr32,
            flash,
            0,
            {0x01, 0x00, 0x00},
            {0x1E, static_cast<std::uint8_t>(productId >> 8),
             static_cast<std::uint8_t>(productId & 0xFF), 0x00}};
}

// Row k is chip k + 1, named as the program's chip list shows it; a comment names the part
// that a row stands for where the two differ. The product ids are those of the chip maker's factory
// DFU bootloaders; the memory sizes and the signature bytes are the documented values of the
// datasheets (program memory, EEPROM, signature row); the bootloader versions and the XMEGA/AVR32
// Boot IDs are the model's own. Parts in one package family share a bootloader and so a product id.
//
// Flash is the program memory that the chip's name counts: on the AVR8 parts the whole Flash,
// whose bootloader section at its top the model protects only when asked to (avr8BootArea: 4 KB,
// 8 KB on the 128 KB parts, as the factory images are; on the AT90USB82/162, ATmega32U2 and
// ATmega32U6 the 4 KB are the model's guess); on XMEGA the application section (the boot
// section lies above it and is not modelled). An AVR32 row stands for the
// part of that series with the most Flash; the AT32AP7200 has no internal Flash at all.
constexpr std::array<SimulatedChip, SimulatedChipCount> chips = {{
    Avr8("AT90USB82", 0x2FF7, 8 * KB, 512, 0x00, 0x93, 0x82, 4 * KB),
    Avr8("AT90USB162", 0x2FFA, 16 * KB, 512, 0x00, 0x94, 0x82, 4 * KB),
    Avr8("AT90USB646", 0x2FF9, 64 * KB, 2 * KB, 0x00, 0x96, 0x82, 4 * KB),
    Avr8("AT90USB647", 0x2FF9, 64 * KB, 2 * KB, 0x00, 0x96, 0x82, 4 * KB),
    Avr8("AT90USB1286", 0x2FFB, 128 * KB, 4 * KB, 0x00, 0x97, 0x82, 8 * KB),
    Avr8("AT90USB1287", 0x2FFB, 128 * KB, 4 * KB, 0x00, 0x97, 0x82, 8 * KB),
    Avr8("ATmega16U4", 0x2FF3, 16 * KB, 512, 0x00, 0x94, 0x88, 4 * KB),
    Avr8("ATmega32U4", 0x2FF4, 32 * KB, 1 * KB, 0x00, 0x95, 0x87, 4 * KB),
    Avr8("ATmega32U6", 0x2FF2, 32 * KB, 1 * KB, 0x00, 0x95, 0x88, 4 * KB),
    Avr8("ATmega16U2", 0x2FEF, 16 * KB, 512, 0x00, 0x94, 0x89, 4 * KB),
    Avr8("ATmega32U2", 0x2FF0, 32 * KB, 1 * KB, 0x00, 0x95, 0x8A, 4 * KB),
    Xmega("ATxmega64C3", 0x2FD6, 64 * KB, 2 * KB, 0x96, 0x49),
    Xmega("ATxmega128C3", 0x2FD7, 128 * KB, 2 * KB, 0x97, 0x52),
    Xmega("ATxmega16C4", 0x2FD8, 16 * KB, 1 * KB, 0x94, 0x43),
    Xmega("ATxmega32C4", 0x2FD9, 32 * KB, 1 * KB, 0x95, 0x44),
    Xmega("ATxmega256C3", 0x2FDA, 256 * KB, 4 * KB, 0x98, 0x46),
    Xmega("ATxmega384C3", 0x2FDB, 384 * KB, 4 * KB, 0x98, 0x45),
    Xmega("ATxmega64A4U", 0x2FDD, 64 * KB, 2 * KB, 0x96, 0x46),
    Xmega("ATxmega128A4U", 0x2FDE, 128 * KB, 2 * KB, 0x97, 0x46),
    Xmega("ATxmegaA64B3", 0x2FDF, 64 * KB, 2 * KB, 0x96, 0x51), // ATxmega64B3
    Xmega("ATxmega128B3", 0x2FE0, 128 * KB, 2 * KB, 0x97, 0x4B),
    Xmega("ATxmega64B1", 0x2FE1, 64 * KB, 2 * KB, 0x96, 0x52),
    Xmega("ATxmega256A3BU", 0x2FE2, 256 * KB, 4 * KB, 0x98, 0x43),
    Xmega("ATxmega16A4U", 0x2FE3, 16 * KB, 1 * KB, 0x94, 0x41),
    Xmega("ATxmega32A4U", 0x2FE4, 32 * KB, 1 * KB, 0x95, 0x41),
    Xmega("ATxmega64A3U", 0x2FE5, 64 * KB, 2 * KB, 0x96, 0x42),
    Xmega("ATxmega128A3U", 0x2FE6, 128 * KB, 2 * KB, 0x97, 0x42),
    Xmega("ATxmega192A3U", 0x2FE7, 192 * KB, 2 * KB, 0x97, 0x44),
    Xmega("ATxmega64A1U", 0x2FE8, 64 * KB, 2 * KB, 0x96, 0x4E),
    Xmega("ATxmega128B1", 0x2FEA, 128 * KB, 2 * KB, 0x97, 0x4D),
    Xmega("ATxmega256A3U", 0x2FEC, 256 * KB, 4 * KB, 0x98, 0x42),
    Xmega("ATxmega128A1U", 0x2FED, 128 * KB, 2 * KB, 0x97, 0x4C),
    Avr32("AT32UCL3 / L4", 0x2FDC, 64 * KB), // AT32UC3L064
    Avr32("AT32UC3D", 0x2FE9, 128 * KB),     // AT32UC128D3
    Avr32("AT32UC3C", 0x2FEB, 512 * KB),     // AT32UC3C0512C
    Avr32("AT32UC3A", 0x2FF8, 512 * KB),     // AT32UC3A0512
    Avr32("AT32UC3A3", 0x2FF1, 256 * KB),    // AT32UC3A3256
    Avr32("AT32AP7200", 0x2FF5, 0),
    Avr32("AT32UC3B", 0x2FF6, 512 * KB), // AT32UC3B0512
}};

} // namespace

const SimulatedChip* SimulatedChipOf(int chip) {
    return chip >= 1 && chip <= SimulatedChipCount ? &chips[chip - 1] : nullptr;
}

} // namespace sim
