// The bootloader's command set in both dialects (AVR8; XMEGA and AVR32): the command blocks a
// DFU_DNLOAD carries, carried out on the chip's memories. A variant of the bootloader is an
// option of BootloaderOptions, taken into account here.
#include "bootloader_model_internal.h"

#include <algorithm>
#include <array>

namespace sim {
namespace {

constexpr std::size_t PageBytes = 65536;
constexpr std::size_t SuffixSize = 16;
constexpr int UnitBytes = 64;              // the XMEGA/AVR32 write gap aligns the data to these
constexpr std::size_t WordPageBytes = 128; // the Flash page of a bootloader with wordPages
constexpr std::size_t WordBytes = 2;

// The first bytes of the command blocks, as the bootloaders' documentation gives them.
constexpr std::uint8_t CommandWriteBlock = 0x01;
constexpr std::uint8_t CommandReadBlock = 0x03;
constexpr std::uint8_t CommandEraseOrStart = 0x04;
constexpr std::uint8_t CommandReadInfo = 0x05;
constexpr std::uint8_t CommandSelect = 0x06;
constexpr std::uint8_t ReadAvr8Eeprom = 0x02;
constexpr std::uint8_t EraseWholeChip = 0xFF;

// Memory units of the XMEGA/AVR32 dialect.
constexpr int UnitFlash = 0;
constexpr int UnitEeprom = 1;
constexpr int UnitBootloader = 4;
constexpr int UnitSignature = 5;

// What the UC3 bootloader's identification reads find beyond its tables, in the model.
constexpr std::uint8_t BeyondTheTables = 0xA5;

bool SecondDialect(const Bootloader& b) {
    return b.dialect == Dialect::XmegaAvr32;
}

Bytes* UnitMemory(Bootloader& b, int unit) {
    switch (unit) {
    case UnitFlash:
        return &b.flash;
    case UnitEeprom:
        return &b.eeprom;
    case UnitBootloader:
        return &b.bootloaderInfo;
    case UnitSignature:
        return &b.signature;
    default:
        return nullptr;
    }
}

// Flash and EEPROM are what protection and securing guard; the identification units are read-only.
bool IsMemory(int unit) {
    return unit == UnitFlash || unit == UnitEeprom;
}

// Whether the unit is the Flash of a bootloader that programs and reads it in whole words.
bool InWords(const Bootloader& b, int unit) {
    return b.options.wordPages && unit == UnitFlash;
}

// The bytes of n that such a bootloader takes: no half word.
std::size_t WholeWords(std::size_t n) {
    return n / WordBytes * WordBytes;
}

int Word(const Bytes& d, std::size_t at) {
    return d[at] << 8 | d[at + 1];
}

std::size_t Address(const Bootloader& b, int low) {
    return static_cast<std::size_t>(b.page) * PageBytes + static_cast<std::size_t>(low);
}

// 01 mm ah al zh zl, zeros up to the header size, the alignment gap, the data, the DFU suffix.
bool WriteBlock(Bootloader& b, const Bytes& d) {
    const bool second = SecondDialect(b);
    const std::size_t header = static_cast<std::size_t>(WriteHeaderSize(b.dialect));
    if (d.size() < header + SuffixSize) {
        return false;
    }
    const int firstLow = Word(d, 2);
    const int lastLow = Word(d, 4);
    if (lastLow < firstLow) {
        return false;
    }
    const std::size_t n = static_cast<std::size_t>(lastLow - firstLow + 1);
    const std::size_t gap = second ? static_cast<std::size_t>(firstLow % UnitBytes) : 0;
    if (d.size() != header + gap + n + SuffixSize) {
        return false;
    }
    int unit = b.unit; // the XMEGA/AVR32 dialect ignores the memory byte
    if (!second) {
        if (d[1] > 1) {
            return false;
        }
        unit = d[1];
    }
    ++b.writeBlocks;
    if (b.writeBlocks == b.options.errorAtWriteBlock) {
        b.outcome = b.options.writeBlockError;
        return true;
    }
    Bytes& memory = *UnitMemory(b, unit);
    const std::size_t first = Address(b, firstLow);
    const bool inWords = InWords(b, unit);
    const std::size_t kept = inWords ? WholeWords(n) : n; // no half word is programmed
    const FlashArea code = unit == UnitFlash ? BootloaderArea(b) : FlashArea{};
    const bool intoCode = first < code.end && first + n > code.first;
    if (!IsMemory(unit) || b.secured || (intoCode && b.options.avr8BootArea)) {
        b.outcome = errWRITE;
    } else if (first + n > memory.size() || (inWords && first % WordPageBytes != 0)) {
        b.outcome = errADDRESS;
    } else if (kept > 0) {
        const auto data = d.begin() + static_cast<std::ptrdiff_t>(header + gap);
        for (std::size_t i = 0; i < kept; ++i) {
            const std::size_t address = first + i;
            if (address < code.first || address >= code.end) { // BOOTPROT drops the rest
                memory[address] = data[static_cast<std::ptrdiff_t>(i)];
            }
        }
        if (b.memoryChanged) {
            b.memoryChanged(unit, first, kept);
        }
    }
    return true;
}

// 03 ss ah al zh zl: the bytes wait for the next upload.
bool ReadBlock(Bootloader& b, const Bytes& d) {
    if (d.size() != 6) {
        return false;
    }
    int unit = b.unit;
    if (SecondDialect(b)) {
        if (d[1] != 0x00) {
            return false;
        }
    } else if (d[1] == 0x00 || d[1] == ReadAvr8Eeprom) {
        unit = d[1] == ReadAvr8Eeprom ? UnitEeprom : UnitFlash;
    } else {
        return false;
    }
    const int firstLow = Word(d, 2);
    const int lastLow = Word(d, 4);
    if (lastLow < firstLow) {
        return false;
    }
    const std::size_t n = static_cast<std::size_t>(lastLow - firstLow + 1);
    const std::size_t first = Address(b, firstLow);
    const Bytes& memory = *UnitMemory(b, unit);
    // Reading whole words, such a bootloader leaves out the half word at the end.
    b.upload.assign(InWords(b, unit) ? WholeWords(n) : n, 0);
    b.uploadReady = true;
    if (IsMemory(unit) && (b.secured || b.options.protectedReads)) {
        b.outcome = errFILE;
    } else if (first + n > memory.size()) {
        b.outcome = errADDRESS;
    } else if (n == 1 && first > 0 && !IsMemory(unit) && b.options.infoPointerDefect) {
        b.upload[0] = BeyondTheTables; // a whole record per address: past the table
    } else {
        std::copy_n(memory.begin() + static_cast<std::ptrdiff_t>(first), b.upload.size(),
                    b.upload.begin());
    }
    return true;
}

// 04 00 FF erases the chip; 04 03 00 and 04 03 01 ah al announce the start of the application.
bool EraseOrStart(Bootloader& b, const Bytes& d) {
    if (d.size() == 3 && d[1] == 0x00 && d[2] == EraseWholeChip) {
        if (b.options.eraseRefused) {
            b.outcome = errWRITE;
            return true;
        }
        const FlashArea code = BootloaderArea(b);
        for (std::size_t address = 0; address < b.flash.size(); ++address) {
            if (address < code.first || address >= code.end) {
                b.flash[address] = 0xFF;
            }
        }
        b.secured = false;
        if (b.memoryChanged) {
            b.memoryChanged(MemoryFlash, 0, b.flash.size());
        }
        b.busyPolls = b.options.eraseBusyPolls;
        return true;
    }
    const bool form0 = d.size() == 3 && d[1] == 0x03 && d[2] == 0x00;
    const bool form1 = d.size() == 5 && d[1] == 0x03 && d[2] == 0x01;
    if (!form0 && !form1) {
        return false;
    }
    b.pendingStart = form0 ? 0 : 1;
    return true;
}

// AVR8 05 gg ii: version and Boot IDs in group 0, the signature bytes in group 1.
bool InfoByte(Bootloader& b, const Bytes& d) {
    if (SecondDialect(b) || d.size() != 3) {
        return false;
    }
    constexpr std::array<std::uint8_t, 4> signatureIndex = {0x30, 0x31, 0x60, 0x61};
    const std::uint8_t* value = nullptr;
    if (d[1] == 0x00 && d[2] < b.bootloaderInfo.size()) {
        value = &b.bootloaderInfo[d[2]];
    } else if (d[1] == 0x01) {
        const auto at = std::find(signatureIndex.begin(), signatureIndex.end(), d[2]);
        if (at != signatureIndex.end()) {
            value = &b.signature[static_cast<std::size_t>(at - signatureIndex.begin())];
        }
    }
    if (value == nullptr) {
        b.outcome = errADDRESS;
        return true;
    }
    b.upload = {*value};
    b.uploadReady = true;
    return true;
}

// 06 03 00 nn: the page (AVR8) or the memory unit (XMEGA/AVR32); 06 03 01 ph pl: the page.
bool Select(Bootloader& b, const Bytes& d) {
    if (d.size() == 4 && d[1] == 0x03 && d[2] == 0x00) {
        if (!SecondDialect(b)) {
            b.page = d[3];
        } else if (UnitMemory(b, d[3]) == nullptr) {
            b.outcome = errADDRESS;
        } else {
            b.unit = d[3];
        }
        return true;
    }
    if (SecondDialect(b) && d.size() == 5 && d[1] == 0x03 && d[2] == 0x01) {
        b.page = Word(d, 3);
        return true;
    }
    return false;
}

} // namespace

bool CarryOutCommand(Bootloader& b, const Bytes& d) {
    switch (d[0]) {
    case CommandWriteBlock:
        return WriteBlock(b, d);
    case CommandReadBlock:
        return ReadBlock(b, d);
    case CommandEraseOrStart:
        return EraseOrStart(b, d);
    case CommandReadInfo:
        return InfoByte(b, d);
    case CommandSelect:
        return Select(b, d);
    default:
        return false;
    }
}

FlashArea BootloaderArea(const Bootloader& b) {
    const std::size_t flash = b.flash.size();
    if (b.options.avr8BootArea && b.dialect == Dialect::Avr8 && b.avr8BootBytes <= flash) {
        return {flash - b.avr8BootBytes, flash};
    }
    if (b.options.bootProtected && b.dialect == Dialect::XmegaAvr32) {
        return {0, std::min<std::size_t>(Uc3BootBytes, flash)};
    }
    return {};
}

std::uint8_t BootloaderCodeByte(std::size_t address) {
    return static_cast<std::uint8_t>(address * 7 + 0x0C);
}

void ResetSelection(Bootloader& b) {
    b.unit = UnitFlash;
    b.page = 0;
}

} // namespace sim
