// A firmware image as the jobs write it: runs of bytes at addresses of one memory of the chip.
#pragma once

#include <cstdint>
#include <vector>

// Bytes for the addresses first .. first + bytes.size() - 1.
struct ImageRange {
    std::uint32_t first = 0;
    std::vector<std::uint8_t> bytes;

    std::uint32_t End() const { return first + static_cast<std::uint32_t>(bytes.size()); }
};

// Ranges in address order, none empty, none overlapping or touching another.
using FirmwareImage = std::vector<ImageRange>;

// What an erased Flash byte reads as, and so what fills between and around ranges.
constexpr std::uint8_t ErasedByte = 0xFF;

// No address of an image reaches this (16 MB): more than any of the chips has.
constexpr std::uint32_t ImageAddressLimit = 0x1000000;

// Ranges closer than one write block are written as one, with erased bytes between.
constexpr std::uint32_t JoinDistance = 1024;

// A bootloader that programs Flash in whole 16-bit words and pages takes blocks that start on
// a page and hold whole words.
constexpr std::uint32_t WordPageBytes = 128;
constexpr std::uint32_t WordBytes = 2;

// The image of a raw file: its byte at offset a belongs to address a.
FirmwareImage RawImage(std::vector<std::uint8_t> bytes);

// The number of bytes in all ranges.
std::uint64_t ImageBytes(const FirmwareImage& image);

// Joins ranges that lie less than JoinDistance apart, filling the space with ErasedByte.
void JoinCloseRanges(FirmwareImage& image);

// Widens every range with ErasedByte to start on a WordPageBytes boundary and to end on a
// whole word. Takes ranges as JoinCloseRanges leaves them: that far apart, none reaches another.
void WidenToWordPages(FirmwareImage& image);
