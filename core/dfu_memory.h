// Programming and read-back of memory ranges in write and read blocks.
#pragma once

#include "dfu.h"

#include <cstdint>

constexpr int DfuBlockSize = 1024;
constexpr int DfuSuffixSize = 16;

int DfuWriteRange(DfuDevice* device, const std::uint8_t* image, int length, int first,
                  MemoryKind kind);
int DfuReadRange(DfuDevice* device, std::uint8_t* image, int length, int first, MemoryKind kind);
int DfuWriteBlock(DfuDevice* device, const std::uint8_t* image, int first, int end, int total,
                  MemoryKind kind);
// The same from data[0..end-first-1], reporting end + shift of total.
int DfuWriteBlockFrom(DfuDevice* device, const std::uint8_t* data, int first, int end, int shift,
                      int total, MemoryKind kind);
int FillWriteHeader(std::uint8_t* header, int firstLow, int lastLow, MemoryKind kind);
int FillDfuSuffix(std::uint8_t* buffer, std::uint8_t* position, std::uint16_t productId,
                  std::uint16_t vendorId);
