// The chip maker's DFU command set: selections, reads, identification, erase, start.
#pragma once

#include "chip_catalogue.h"
#include "dfu_library_internal.h"

#include <cstdint>

// The first byte of every command block and the bytes that choose among its forms.
constexpr std::uint8_t CommandWriteBlock = 0x01; // 01 mm ah al zh zl ..., see dfu_memory.cpp
constexpr std::uint8_t CommandReadBlock = 0x03;  // 03 ss ah al zh zl
constexpr std::uint8_t ReadMemory = 0x00;
constexpr std::uint8_t ReadAvr8Eeprom = 0x02;
constexpr std::uint8_t CommandEraseOrStart = 0x04;
constexpr std::uint8_t EraseGroup = 0x00; // 04 00 xx, xx from the erase codes
constexpr std::uint8_t StartGroup = 0x03; // 04 03 00, or 04 03 01 00 00
constexpr std::uint8_t StartByReset = 0x00;
constexpr std::uint8_t StartByJump = 0x01;
constexpr std::uint8_t CommandReadInfo = 0x05; // AVR8: 05 gg ii
constexpr std::uint8_t CommandSelect = 0x06;
constexpr std::uint8_t SelectGroup = 0x03;
constexpr std::uint8_t SelectUnitOrAvr8Page = 0x00; // 06 03 00 nn
constexpr std::uint8_t SelectPage = 0x01;           // 06 03 01 ph pl

// Which command dialect the family speaks.
inline bool DfuIsXmegaOrAvr32(const DfuDevice* device) {
    return FamilySpeaksUnitDialect(device->family);
}

constexpr int MemoryUnitBootloaderInfo = 4;
constexpr int MemoryUnitSignature = 5;
constexpr int MemoryUnitLast = 16;
constexpr int EraseModeWholeChip = 4;

// The byte of a whole-memory image that belongs to `address`; nullptr for no image or a negative
// address, which the transfer then refuses.
template <typename Byte> Byte* ImageAt(Byte* image, int address) {
    return image != nullptr && address >= 0 ? image + address : nullptr;
}

struct DfuStatus;
// 1 for status OK; otherwise clears a bootloader left in dfuERROR and gives 0.
int DfuStatusAccepted(DfuDevice* device, const DfuStatus& status);

int DfuSelectMemoryUnit(DfuDevice* device, int unit);
int DfuSelectPage(DfuDevice* device, int page);
// Reads addresses start..end-1 into image[start..end-1] and reports progress (end of total).
int DfuReadBlock(DfuDevice* device, std::uint8_t* image, int start, int end, int total,
                 MemoryKind kind);
// The same into data[0..end-start-1], reporting end + shift of total.
int DfuReadBlockInto(DfuDevice* device, std::uint8_t* data, int start, int end, int shift,
                     int total, MemoryKind kind);
int DfuReadInfoByte(DfuDevice* device, std::uint8_t group, std::uint8_t index);
int DfuEraseMemory(DfuDevice* device, int mode);
