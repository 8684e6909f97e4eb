#include "dfu_memory.h"

#include "dfu_commands.h"
#include "dfu_requests.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

constexpr int PageBytes = 65536; // what one page selection reaches
constexpr int Avr8HeaderSize = 32;
constexpr int UnitHeaderSize = 64; // XMEGA/AVR32
constexpr int FlashUnitBytes = 64; // XMEGA/AVR32: the unit the write gap aligns to

bool IsMemoryKind(MemoryKind kind) {
    return kind == MemoryFlash || kind == MemoryEeprom;
}

void PutHighFirst(std::uint8_t* at, int value) {
    at[0] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    at[1] = static_cast<std::uint8_t>(value & 0xFF);
}

// What a range reports: `before` ahead of its first block, then after each block the block's
// end address plus `shift`, each over `total`.
struct RangeProgress {
    int before;
    int shift;
    int total;
};

// The one cutting of a range into blocks, for writing and reading alike: 1024-byte blocks, the
// rest in one final block as soon as at most 1025 bytes remain, and never a block that runs
// into the next 64 KB window (its addresses would wrap), so the page is changed between blocks.
// data holds the bytes of the addresses first .. first + length - 1.
template <typename Byte>
int CutRange(DfuDevice* device, Byte* data, int length, int first, MemoryKind kind,
             RangeProgress progress,
             int (*block)(DfuDevice*, Byte*, int, int, int, int, MemoryKind)) {
    if (device == nullptr || data == nullptr || length <= 0 || first < 0 ||
        length > INT_MAX - first || !IsMemoryKind(kind)) {
        DfuSetLastError(DfuErrorBadParameter);
        return 0;
    }
    if (!DfuSelectMemoryUnit(device, kind)) {
        DfuSetLastError(DfuErrorSend);
        return 0;
    }
    int page = first / PageBytes;
    if (!DfuSelectPage(device, page)) {
        DfuSetLastError(DfuErrorSend);
        return 0;
    }
    DfuReportProgress(device, progress.before, progress.total);
    const int last = first + length - 1;
    // Up to and including last, so that a one-byte range is transferred too.
    for (int address = first; address <= last;) {
        if (address / PageBytes != page) {
            page = address / PageBytes;
            if (!DfuSelectPage(device, page)) {
                DfuSetLastError(DfuErrorSend);
                return 0;
            }
        }
        if (DfuStopAsked(device)) {
            return 0; // asked to stop, which is no failure: the last error stays 0
        }
        int size = last - address > DfuBlockSize ? DfuBlockSize : last - address + 1;
        size = std::min(size, PageBytes - address % PageBytes);
        if (!block(device, data + (address - first), address, address + size, progress.shift,
                   progress.total, kind)) {
            return 0; // the block's code stands; earlier blocks stay done
        }
        address += size;
    }
    return 1;
}

// A range as one part of a pass: the bar runs from the bytes before it to the last byte of the
// pass, as one range from address 0 of the pass's length would run.
bool PassProgress(int length, int first, DfuPass pass, RangeProgress& progress) {
    const long long done = pass.done;
    if (done < 0 || length <= 0 || first < 0 || done + length > pass.total) {
        return false;
    }
    progress = {pass.done, pass.done - first, pass.total - 1};
    return true;
}

template <typename Byte>
int TransferPart(DfuDevice* device, Byte* data, std::int32_t length, std::int32_t first,
                 MemoryKind kind, DfuPass pass,
                 int (*block)(DfuDevice*, Byte*, int, int, int, int, MemoryKind)) {
    if (!DfuPrologue()) {
        return 0;
    }
    RangeProgress progress{};
    if (!PassProgress(length, first, pass, progress)) {
        DfuSetLastError(DfuErrorBadParameter);
        return 0;
    }
    return CutRange(device, data, length, first, kind, progress, block);
}

// A range of a whole-memory image, whose byte at offset a belongs to address a; the bar runs
// from 0 over the range's last address.
template <typename Byte>
int TransferRange(DfuDevice* device, Byte* image, int length, int first, MemoryKind kind,
                  int (*block)(DfuDevice*, Byte*, int, int, int, int, MemoryKind)) {
    const long long last = static_cast<long long>(first) + length - 1;
    const RangeProgress progress{0, 0, last > INT_MAX ? INT_MAX : static_cast<int>(last)};
    return CutRange(device, ImageAt(image, first), length, first, kind, progress, block);
}

} // namespace

int DfuWriteMemory(DfuDevice* device, const std::uint8_t* image, std::int32_t length,
                   MemoryKind kind) {
    if (!DfuPrologue()) {
        return 0;
    }
    return DfuWriteRange(device, image, length, 0, kind);
}

int DfuReadMemory(DfuDevice* device, std::uint8_t* image, std::int32_t length, MemoryKind kind) {
    if (!DfuPrologue()) {
        return 0;
    }
    return DfuReadRange(device, image, length, 0, kind);
}

int DfuWriteMemoryPart(DfuDevice* device, const std::uint8_t* data, std::int32_t length,
                       std::int32_t first, MemoryKind kind, DfuPass pass) {
    return TransferPart(device, data, length, first, kind, pass, DfuWriteBlockFrom);
}

int DfuReadMemoryPart(DfuDevice* device, std::uint8_t* data, std::int32_t length,
                      std::int32_t first, MemoryKind kind, DfuPass pass) {
    return TransferPart(device, data, length, first, kind, pass, DfuReadBlockInto);
}

int DfuWriteRange(DfuDevice* device, const std::uint8_t* image, int length, int first,
                  MemoryKind kind) {
    return TransferRange(device, image, length, first, kind, DfuWriteBlockFrom);
}

int DfuReadRange(DfuDevice* device, std::uint8_t* image, int length, int first, MemoryKind kind) {
    return TransferRange(device, image, length, first, kind, DfuReadBlockInto);
}

int DfuWriteBlock(DfuDevice* device, const std::uint8_t* image, int first, int end, int total,
                  MemoryKind kind) {
    return DfuWriteBlockFrom(device, ImageAt(image, first), first, end, 0, total, kind);
}

int DfuWriteBlockFrom(DfuDevice* device, const std::uint8_t* data, int first, int end, int shift,
                      int total, MemoryKind kind) {
    const long long count = static_cast<long long>(end) - first;
    if (device == nullptr || data == nullptr || first < 0 || count < 1 || count > 65535 ||
        !IsMemoryKind(kind)) {
        DfuSetLastError(DfuErrorBadParameter);
        return 0;
    }
    const int n = static_cast<int>(count);
    const bool xmegaOrAvr32 = DfuIsXmegaOrAvr32(device);
    const int header = xmegaOrAvr32 ? UnitHeaderSize : Avr8HeaderSize;
    // The gap keeps the data at their place within a 64-byte unit of the XMEGA/AVR32 Flash.
    const int gap = xmegaOrAvr32 ? first % FlashUnitBytes : 0;
    const int size = header + gap + n + DfuSuffixSize;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size)); // zeroed, sized to the block
    if (!FillWriteHeader(buffer.data(), first % PageBytes, (end - 1) % PageBytes, kind)) {
        DfuSetLastError(DfuErrorBadParameter);
        return 0;
    }
    if (FamilyIsXmega(device->family)) {
        buffer[1] = 0; // the XMEGA bootloaders take the memory from the unit selection alone
    }
    std::copy(data, data + n, buffer.begin() + header + gap);
    if (!FillDfuSuffix(buffer.data(), buffer.data() + header + gap + n, device->productId,
                       device->vendorId)) {
        DfuSetLastError(DfuErrorBadParameter);
        return 0;
    }
    int result = 0;
    DfuStatus status;
    if (DfuDownload(device, buffer.data(), size) != size) {
        DfuSetLastError(DfuErrorSend);
    } else if (DfuGetStatus(device, &status) != DfuStatusLength) {
        DfuSetLastError(DfuErrorStatus);
    } else if (DfuStatusAccepted(device, status)) {
        result = 1;
    } else {
        DfuSetLastError(DfuErrorStatus);
    }
    DfuReportProgress(device, end + shift, total);
    return result;
}

int FillWriteHeader(std::uint8_t* header, int firstLow, int lastLow, MemoryKind kind) {
    // A last address equal to the first is a one-byte block, also at the start of a window.
    if (header == nullptr || firstLow < 0 || lastLow < firstLow || !IsMemoryKind(kind)) {
        return 0;
    }
    header[0] = CommandWriteBlock;
    header[1] = static_cast<std::uint8_t>(kind); // 0 Flash, 1 EEPROM
    PutHighFirst(header + 2, firstLow);
    PutHighFirst(header + 4, lastLow);
    return 1;
}

int FillDfuSuffix(std::uint8_t* buffer, std::uint8_t* position, std::uint16_t productId,
                  std::uint16_t vendorId) {
    if (buffer == nullptr || position == nullptr) {
        return 0;
    }
    // The DFU file suffix read backwards: CRC (not computed), length 16, "DFU", version 1.10.
    const std::uint8_t fixed[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x44, 0x46, 0x55, 0x01, 0x10};
    std::copy(std::begin(fixed), std::end(fixed), position);
    PutHighFirst(position + 10, vendorId);
    PutHighFirst(position + 12, productId);
    position[14] = 0xFF; // no device release
    position[15] = 0xFF;
    return 1;
}
