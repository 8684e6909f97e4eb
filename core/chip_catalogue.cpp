#include "chip_catalogue.h"

#include <array>

namespace {

constexpr std::uint32_t KB = 1024;

struct ChipRow {
    const char* name;
    std::uint16_t productId;
    std::uint32_t flashBytes;
    std::uint32_t eepromBytes;
};

// Row k of this table is ChipIndex k + 1; the family follows from the row range. The memory
// sizes are the datasheets': on the AVR8 parts the whole Flash, the bootloader's section at its
// top included; on XMEGA the application section, which the bootloader programs; the AVR32 parts
// have no EEPROM, and a row of a series stands for its part with the most Flash.
constexpr std::array<ChipRow, CHIP_COUNT> chips = {{
    {"AT90USB82", 0x2FF7, 8 * KB, 512},
    {"AT90USB162", 0x2FFA, 16 * KB, 512},
    {"AT90USB646", 0x2FF9, 64 * KB, 2 * KB},
    {"AT90USB647", 0x2FF9, 64 * KB, 2 * KB},
    {"AT90USB1286", 0x2FFB, 128 * KB, 4 * KB},
    {"AT90USB1287", 0x2FFB, 128 * KB, 4 * KB},
    {"ATmega16U4", 0x2FF3, 16 * KB, 512},
    {"ATmega32U4", 0x2FF4, 32 * KB, 1 * KB},
    {"ATmega32U6", 0x2FF2, 32 * KB, 1 * KB},
    {"ATmega16U2", 0x2FEF, 16 * KB, 512},
    {"ATmega32U2", 0x2FF0, 32 * KB, 1 * KB},
    {"ATxmega64C3", 0x2FD6, 64 * KB, 2 * KB},
    {"ATxmega128C3", 0x2FD7, 128 * KB, 2 * KB},
    {"ATxmega16C4", 0x2FD8, 16 * KB, 1 * KB},
    {"ATxmega32C4", 0x2FD9, 32 * KB, 1 * KB},
    {"ATxmega256C3", 0x2FDA, 256 * KB, 4 * KB},
    {"ATxmega384C3", 0x2FDB, 384 * KB, 4 * KB},
    {"ATxmega64A4U", 0x2FDD, 64 * KB, 2 * KB},
    {"ATxmega128A4U", 0x2FDE, 128 * KB, 2 * KB},
    {"ATxmegaA64B3", 0x2FDF, 64 * KB, 2 * KB}, // ATxmega64B3
    {"ATxmega128B3", 0x2FE0, 128 * KB, 2 * KB},
    {"ATxmega64B1", 0x2FE1, 64 * KB, 2 * KB},
    {"ATxmega256A3BU", 0x2FE2, 256 * KB, 4 * KB},
    {"ATxmega16A4U", 0x2FE3, 16 * KB, 1 * KB},
    {"ATxmega32A4U", 0x2FE4, 32 * KB, 1 * KB},
    {"ATxmega64A3U", 0x2FE5, 64 * KB, 2 * KB},
    {"ATxmega128A3U", 0x2FE6, 128 * KB, 2 * KB},
    {"ATxmega192A3U", 0x2FE7, 192 * KB, 2 * KB},
    {"ATxmega64A1U", 0x2FE8, 64 * KB, 2 * KB},
    {"ATxmega128B1", 0x2FEA, 128 * KB, 2 * KB},
    {"ATxmega256A3U", 0x2FEC, 256 * KB, 4 * KB},
    {"ATxmega128A1U", 0x2FED, 128 * KB, 2 * KB},
    {"AT32UCL3 / L4", 0x2FDC, 64 * KB, 0}, // AT32UC3L064
    {"AT32UC3D", 0x2FE9, 128 * KB, 0},     // AT32UC128D3
    {"AT32UC3C", 0x2FEB, 512 * KB, 0},     // AT32UC3C0512C
    {"AT32UC3A", 0x2FF8, 512 * KB, 0},     // AT32UC3A0512
    {"AT32UC3A3", 0x2FF1, 256 * KB, 0},    // AT32UC3A3256
    {"AT32AP7200", 0x2FF5, 0, 0},          // no internal Flash
    {"AT32UC3B", 0x2FF6, 512 * KB, 0},     // AT32UC3B0512
}};

bool IsRow(int chip) {
    return chip >= 1 && chip <= CHIP_COUNT;
}

} // namespace

std::string ChipName(int chip) {
    return IsRow(chip) ? chips[chip - 1].name : "????";
}

std::uint16_t ChipProductId(int chip) {
    return IsRow(chip) ? chips[chip - 1].productId : 0;
}

std::uint32_t ChipMemoryBytes(int chip, MemoryKind kind) {
    if (!IsRow(chip)) {
        return 0;
    }
    if (kind == MemoryFlash) {
        return chips[chip - 1].flashBytes;
    }
    return kind == MemoryEeprom ? chips[chip - 1].eepromBytes : 0;
}

ChipIndex ChipIndexOfProduct(std::uint16_t productId) {
    // The first row wins, so the shared ids give 3 (0x2FF9) and 5 (0x2FFB).
    for (int chip = 1; chip <= CHIP_COUNT; ++chip) {
        if (productId != 0 && chips[chip - 1].productId == productId) {
            return static_cast<ChipIndex>(chip);
        }
    }
    return CHIP_NOT_LISTED;
}

ChipFamily ChipFamilyOf(int chip) {
    if (chip >= 1 && chip <= 11) {
        return FamilyAvr8;
    }
    if (chip >= 12 && chip <= 32) {
        return FamilyXmega;
    }
    if (chip >= 33 && chip <= 39) {
        return FamilyAvr32;
    }
    return FamilyNone;
}
