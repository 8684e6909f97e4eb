#include "dfu_commands.h"

#include "dfu_pause.h"
#include "dfu_requests.h"

#include <array>
#include <climits>
#include <cstddef>
#include <span>

namespace {

constexpr int EraseBusyPauseMs = 100;
constexpr int ErasePollLimit = 20; // polls counted from 0: at most 21 status requests

template <std::size_t N>
bool SendCommand(DfuDevice* device, const std::array<std::uint8_t, N>& bytes) {
    return DfuDownload(device, bytes.data(), static_cast<int>(N)) == static_cast<int>(N);
}

std::uint8_t HighByte(int value) {
    return static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

std::uint8_t LowByte(int value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

int ReadInfoByteAvr8(DfuDevice* device, std::uint8_t group, std::uint8_t index) {
    if (!SendCommand(device, std::array<std::uint8_t, 3>{CommandReadInfo, group, index})) {
        DfuSetLastError(DfuErrorSend);
        return -1;
    }
    DfuStatus status;
    if (DfuGetStatus(device, &status) != DfuStatusLength) {
        DfuSetLastError(DfuErrorStatus);
        return -1;
    }
    if (status.bStatus != OK) {
        DfuClearStatus(device);
        return -1;
    }
    std::uint8_t byte = 0;
    if (DfuUpload(device, &byte, 1) != 1) {
        return -2;
    }
    return byte;
}

int ReadInfoByteByUnit(DfuDevice* device, std::uint8_t unit, std::uint8_t address) {
    if (!DfuSelectMemoryUnit(device, unit)) {
        return -1;
    }
    std::array<std::uint8_t, 256> scratch{}; // any 8-bit address lands inside
    if (!DfuReadBlock(device, scratch.data(), address, address, -1, MemoryFlash)) {
        return -1;
    }
    return scratch[address];
}

constexpr std::uint8_t InfoGroupBootloader = 0x00;
constexpr std::uint8_t InfoGroupSignature = 0x01;

struct InfoSource {
    std::uint8_t group, index; // command 05 in the AVR8 dialect
    std::uint8_t unit, address;
};

// Byte by byte in the record's order: version, two boot IDs, four signature bytes.
constexpr std::array<InfoSource, 7> InfoSources = {{
    {InfoGroupBootloader, 0x00, MemoryUnitBootloaderInfo, 0},
    {InfoGroupBootloader, 0x01, MemoryUnitBootloaderInfo, 1},
    {InfoGroupBootloader, 0x02, MemoryUnitBootloaderInfo, 2},
    {InfoGroupSignature, 0x30, MemoryUnitSignature, 0},
    {InfoGroupSignature, 0x31, MemoryUnitSignature, 1},
    {InfoGroupSignature, 0x60, MemoryUnitSignature, 2},
    {InfoGroupSignature, 0x61, MemoryUnitSignature, 3},
}};

// The UC3 bootloader steps its pointer into these tables by whole records, so that a one-byte
// read above address 0 answers a byte from beyond them: each table is read in one request from
// address 0.
constexpr std::size_t BootloaderInfoBytes = 3; // version, Boot ID 1, Boot ID 2
constexpr std::size_t SignatureBytes = 4;

bool ReadInfoUnit(DfuDevice* device, std::uint8_t unit, std::span<std::uint8_t* const> bytes) {
    std::array<std::uint8_t, SignatureBytes> block{};
    const int count = static_cast<int>(bytes.size());
    if (!DfuSelectMemoryUnit(device, unit) ||
        !DfuReadBlock(device, block.data(), 0, count, -1, MemoryFlash)) {
        return false;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        *bytes[i] = block[i];
    }
    return true;
}

constexpr std::array<std::uint8_t, 5> EraseCodes = {0x00, 0x20, 0x40, 0x80, 0xFF};

} // namespace

int DfuStatusAccepted(DfuDevice* device, const DfuStatus& status) {
    if (status.bStatus == OK) {
        return 1;
    }
    if (status.bState == dfuERROR) {
        DfuClearStatus(device);
    }
    return 0;
}

int DfuSelectMemoryUnit(DfuDevice* device, int unit) {
    if (!DfuIsXmegaOrAvr32(device)) {
        return 1; // the AVR8 bootloaders have no memory units
    }
    if (unit < 0 || unit > MemoryUnitLast) {
        return 0;
    }
    if (!SendCommand(device, std::array<std::uint8_t, 4>{CommandSelect, SelectGroup,
                                                         SelectUnitOrAvr8Page, LowByte(unit)})) {
        DfuSetLastError(DfuErrorSend);
        return 0;
    }
    DfuStatus status;
    if (DfuGetStatus(device, &status) != DfuStatusLength) {
        DfuSetLastError(DfuErrorStatus);
        return 0;
    }
    return DfuStatusAccepted(device, status);
}

int DfuSelectPage(DfuDevice* device, int page) {
    bool sent;
    if (DfuIsXmegaOrAvr32(device)) {
        sent =
            SendCommand(device, std::array<std::uint8_t, 5>{CommandSelect, SelectGroup, SelectPage,
                                                            HighByte(page), LowByte(page)});
    } else if (device->family == FamilyAvr8) {
        sent =
            SendCommand(device, std::array<std::uint8_t, 4>{CommandSelect, SelectGroup,
                                                            SelectUnitOrAvr8Page, LowByte(page)});
    } else {
        sent = false; // a record without a family has no page command
    }
    if (!sent) {
        DfuSetLastError(DfuErrorSend);
        return 0;
    }
    DfuStatus status;
    if (DfuGetStatus(device, &status) != DfuStatusLength) {
        return 0; // the ranges store 10 for any failed selection
    }
    return DfuStatusAccepted(device, status);
}

int DfuReadBlock(DfuDevice* device, std::uint8_t* image, int start, int end, int total,
                 MemoryKind kind) {
    return DfuReadBlockInto(device, ImageAt(image, start), start, end, 0, total, kind);
}

int DfuReadBlockInto(DfuDevice* device, std::uint8_t* data, int start, int end, int shift,
                     int total, MemoryKind kind) {
    // Start equal to end asks for the one byte at start.
    const long long stop = start == end ? static_cast<long long>(start) + 1 : end;
    if (device == nullptr || data == nullptr || start < 0 || stop > INT_MAX || stop - start < 1 ||
        stop - start > 65535 || (kind != MemoryFlash && kind != MemoryEeprom)) {
        DfuSetLastError(DfuErrorBadParameter);
        return 0;
    }
    end = static_cast<int>(stop);
    const int length = end - start;
    const bool avr8Eeprom = kind == MemoryEeprom && FamilyHasAvr8Bits(device->family);
    const std::array<std::uint8_t, 6> command = {
        CommandReadBlock,  avr8Eeprom ? ReadAvr8Eeprom : ReadMemory,
        HighByte(start),   LowByte(start),
        HighByte(end - 1), LowByte(end - 1)};
    int result = 0;
    DfuStatus status;
    if (!SendCommand(device, command)) {
        DfuSetLastError(DfuErrorSend);
    } else if (DfuUpload(device, data, length) != length) {
        DfuSetLastError(DfuErrorReceive);
    } else if (DfuGetStatus(device, &status) != DfuStatusLength) {
        DfuSetLastError(DfuErrorStatus);
    } else if (status.bStatus == OK) {
        result = 1;
    } else {
        DfuSetLastError(status.bStatus == errFILE ? DfuErrorProtected : DfuErrorStatus);
        DfuClearStatus(device);
    }
    DfuReportProgress(device, end + shift, total);
    return result;
}

int DfuReadInfoByte(DfuDevice* device, std::uint8_t group, std::uint8_t index) {
    if (DfuIsXmegaOrAvr32(device)) {
        return ReadInfoByteByUnit(device, group, index);
    }
    return ReadInfoByteAvr8(device, group, index);
}

int DfuReadChipInfo(DfuDevice* device, ChipInfo* info) {
    if (!DfuPrologue()) {
        return 0;
    }
    if (device == nullptr || info == nullptr) {
        DfuSetLastError(DfuErrorBadParameter);
        return 0;
    }
    const bool byUnit = DfuIsXmegaOrAvr32(device);
    // These bootloaders keep the page a transfer above 64 KB left selected, across a close and
    // the next open, and would read the identification at that page.
    if (byUnit && !DfuSelectPage(device, 0)) {
        return 0;
    }
    std::uint8_t* const bytes[7] = {
        &info->bootloaderVersion, &info->bootId1,      &info->bootId2,     &info->signature[0],
        &info->signature[1],      &info->signature[2], &info->signature[3]};
    if (device->family == FamilyAvr32) {
        if (!ReadInfoUnit(device, MemoryUnitBootloaderInfo, {bytes, BootloaderInfoBytes}) ||
            !ReadInfoUnit(device, MemoryUnitSignature,
                          {bytes + BootloaderInfoBytes, SignatureBytes})) {
            return 0; // the block read so far stays; the error is the failing read's
        }
    } else {
        for (std::size_t i = 0; i < InfoSources.size(); ++i) {
            const InfoSource& source = InfoSources[i];
            const int byte = byUnit ? DfuReadInfoByte(device, source.unit, source.address)
                                    : DfuReadInfoByte(device, source.group, source.index);
            if (byte < 0) {
                return 0; // the bytes read so far stay; the error is the failing read's
            }
            *bytes[i] = static_cast<std::uint8_t>(byte);
        }
    }
    info->chipIndex = device->chipIndex;
    return 1;
}

int DfuEraseMemory(DfuDevice* device, int mode) {
    if (device == nullptr) {
        DfuSetLastError(DfuErrorBadParameter);
        return -1;
    }
    if (mode < 0 || mode >= static_cast<int>(EraseCodes.size())) {
        DfuSetLastError(DfuErrorBadParameter);
        return -2;
    }
    if (!SendCommand(device, std::array<std::uint8_t, 3>{CommandEraseOrStart, EraseGroup,
                                                         EraseCodes[mode]})) {
        DfuSetLastError(DfuErrorSend);
        return -1;
    }
    // A bootloader that stops answering would cost 21 status timeouts, minutes with the window
    // blocked; one that answers is done or busy within a few seconds.
    const std::int64_t start = DfuMonotonicMs();
    for (int polls = 0;;) {
        DfuStatus status;
        if (DfuGetStatus(device, &status) != DfuStatusLength) {
            DfuClearStatus(device);
        } else if (status.bStatus == errNOTDONE && status.bState == dfuDNBUSY) {
            DfuPause(EraseBusyPauseMs);
        } else if (status.bStatus == errWRITE) {
            DfuSetLastError(DfuErrorProtected);
            return -1;
        } else if (status.bStatus == OK) {
            return 0;
        } else {
            // A refused erase must not pass for a done one: the job would write on old data.
            DfuSetLastError(DfuErrorStatus);
            if (status.bState == dfuERROR) {
                DfuClearStatus(device);
            }
            return -1;
        }
        if (++polls > ErasePollLimit || DfuMonotonicMs() - start >= PollingBudgetMs) {
            DfuSetLastError(DfuErrorTimeout);
            return -1;
        }
    }
}

int DfuEraseChip(DfuDevice* device) {
    if (!DfuPrologue()) {
        return -1; // 0 would read as "erased"
    }
    return DfuEraseMemory(device, EraseModeWholeChip);
}

int DfuStartApplication(DfuDevice* device, int form) {
    if (!DfuPrologue()) {
        return 0;
    }
    if (device == nullptr || (form != StartByReset && form != StartByJump)) {
        DfuSetLastError(DfuErrorBadParameter);
        return 0;
    }
    // The jump form carries the address 0000.
    const bool sent =
        form == StartByReset
            ? SendCommand(device, std::array<std::uint8_t, 3>{CommandEraseOrStart, StartGroup,
                                                              StartByReset})
            : SendCommand(device, std::array<std::uint8_t, 5>{CommandEraseOrStart, StartGroup,
                                                              StartByJump, 0x00, 0x00});
    // The empty download makes the bootloader act on the command; no status follows.
    if (!sent || DfuDownload(device, nullptr, 0) != 0) {
        DfuSetLastError(DfuErrorSend);
        return 0;
    }
    return 1;
}
