#include "chip_catalogue.h"

#include <array>

namespace {

constexpr std::uint32_t KB = 1024;

struct ChipRow {
    const char* name;
    std::uint16_t productId;
    std::uint32_t flashBytes;
    std::uint32_t eepromBytes;
    // AVR8: the factory bootloader's area at the top of Flash, where it is known for certain (read
    // from the factory bootloader images; the ATmega16U2's from its datasheet and users' reports).
    // 0 where it is not: those parts probably carry 4 KB too, but nothing is checked on a guess.
    std::uint32_t avr8BootBytes = 0;
};

// Row k of this table is ChipIndex k + 1; the family follows from the row range. The memory
// sizes are the datasheets': on the AVR8 parts the whole Flash, the bootloader's section at its
// top included; on XMEGA the application section, which the bootloader programs; the AVR32 parts
// have no EEPROM, and a row of a series stands for its part with the most Flash (the parts the
// signature tells apart are in uc3Parts below).
constexpr std::array<ChipRow, CHIP_COUNT> chips = {{
    {"AT90USB82", 0x2FF7, 8 * KB, 512},
    {"AT90USB162", 0x2FFA, 16 * KB, 512},
    {"AT90USB646", 0x2FF9, 64 * KB, 2 * KB, 4 * KB},
    {"AT90USB647", 0x2FF9, 64 * KB, 2 * KB, 4 * KB},
    {"AT90USB1286", 0x2FFB, 128 * KB, 4 * KB, 8 * KB},
    {"AT90USB1287", 0x2FFB, 128 * KB, 4 * KB, 8 * KB},
    {"ATmega16U4", 0x2FF3, 16 * KB, 512, 4 * KB},
    {"ATmega32U4", 0x2FF4, 32 * KB, 1 * KB, 4 * KB},
    {"ATmega32U6", 0x2FF2, 32 * KB, 1 * KB},
    {"ATmega16U2", 0x2FEF, 16 * KB, 512, 4 * KB},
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

// The UC3 parts that share a row, by the part number in the 2nd and 3rd signature bytes (the
// 1.1.x bootloaders answer 1F, the part number and the revision). The UC3A and UC3B numbers are
// from a debugger's part table, not yet seen on a chip; the UC3C numbers are the datasheet's.
// The AT32UC3B1128 is left out: its number there (1EE9) is doubtful.
struct Uc3Part {
    ChipIndex chip;
    std::uint16_t partNumber;
    std::uint32_t flashBytes;
};

constexpr ChipIndex RowUc3C = 35;
constexpr ChipIndex RowUc3A = 36;
constexpr ChipIndex RowUc3B = 39;

constexpr Uc3Part uc3Parts[] = {
    {RowUc3A, 0x1EDC, 512 * KB}, // AT32UC3A0512
    {RowUc3A, 0x1EDF, 256 * KB}, // AT32UC3A0256
    {RowUc3A, 0x1EE2, 128 * KB}, // AT32UC3A0128
    {RowUc3A, 0x1EDD, 512 * KB}, // AT32UC3A1512
    {RowUc3A, 0x1EE0, 256 * KB}, // AT32UC3A1256
    {RowUc3A, 0x1EE3, 128 * KB}, // AT32UC3A1128
    {RowUc3B, 0x1EE4, 256 * KB}, // AT32UC3B0256
    {RowUc3B, 0x1EE5, 256 * KB}, // AT32UC3B1256
    {RowUc3B, 0x1EE6, 128 * KB}, // AT32UC3B0128
    {RowUc3B, 0x1EEA, 64 * KB},  // AT32UC3B064
    {RowUc3B, 0x1EEB, 64 * KB},  // AT32UC3B164
    {RowUc3C, 0x2000, 512 * KB}, // AT32UC3C0512C
    {RowUc3C, 0x2001, 256 * KB}, // AT32UC3C0256C
    {RowUc3C, 0x2002, 128 * KB}, // AT32UC3C0128C
    {RowUc3C, 0x2003, 64 * KB},  // AT32UC3C064C
    {RowUc3C, 0x2004, 512 * KB}, // AT32UC3C1512C
    {RowUc3C, 0x2005, 256 * KB}, // AT32UC3C1256C
    {RowUc3C, 0x2006, 128 * KB}, // AT32UC3C1128C
    {RowUc3C, 0x2007, 64 * KB},  // AT32UC3C164C
    {RowUc3C, 0x2008, 512 * KB}, // AT32UC3C2512C
    {RowUc3C, 0x2009, 256 * KB}, // AT32UC3C2256C
    {RowUc3C, 0x200A, 128 * KB}, // AT32UC3C2128C
    {RowUc3C, 0x200B, 64 * KB},  // AT32UC3C264C
};

// The first signature byte of the UC3 1.1.x bootloaders; another line answers another layout,
// which no part number is matched in.
constexpr std::uint8_t Uc3SignatureMark = 0x1F;

// The UC3 bootloader keeps the first 8 KB of Flash, where applications are not linked.
constexpr std::uint32_t Uc3BootBytes = 8 * KB;

bool IsRow(int chip) {
    return chip >= 1 && chip <= CHIP_COUNT;
}

// The Flash of the part that the signature names, or the row's.
std::uint32_t FlashOfPart(int chip, const std::uint8_t* signature) {
    if (signature != nullptr && signature[0] == Uc3SignatureMark) {
        const auto partNumber = static_cast<std::uint16_t>(signature[1] << 8 | signature[2]);
        for (const Uc3Part& part : uc3Parts) {
            if (part.chip == chip && part.partNumber == partNumber) {
                return part.flashBytes;
            }
        }
    }
    return chips[chip - 1].flashBytes;
}

} // namespace

std::string ChipName(int chip) {
    return IsRow(chip) ? chips[chip - 1].name : "????";
}

std::uint16_t ChipProductId(int chip) {
    return IsRow(chip) ? chips[chip - 1].productId : 0;
}

MemoryMap ChipMemoryMap(int chip, const std::uint8_t* signature) {
    MemoryMap map;
    if (!IsRow(chip)) {
        return map;
    }
    map.flashBytes = FlashOfPart(chip, signature);
    map.eepromBytes = chips[chip - 1].eepromBytes;
    map.applicationEnd = map.flashBytes;
    if (ChipFamilyOf(chip) == FamilyAvr8) {
        map.applicationEnd -= chips[chip - 1].avr8BootBytes;
    } else if (ChipFamilyOf(chip) == FamilyAvr32 && map.flashBytes > Uc3BootBytes) {
        map.applicationFirst = Uc3BootBytes;
    }
    return map;
}

std::uint32_t MemoryBytes(const MemoryMap& map, MemoryKind kind) {
    if (kind == MemoryFlash) {
        return map.flashBytes;
    }
    return kind == MemoryEeprom ? map.eepromBytes : 0;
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
