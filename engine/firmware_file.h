// The firmware file: Intel HEX when its name says so, otherwise a raw memory image whose byte
// at offset a belongs to address a.
#pragma once

#include "firmware_image.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The largest file a job takes; it bounds the image and its read-back buffer alike.
constexpr std::uint64_t FirmwareMaxBytes = 9'999'999;

// The whole file when it holds 1 to FirmwareMaxBytes bytes; nothing when it is missing, a
// directory, empty, too large, unreadable or when memory for it is missing.
// Its content is not examined.
std::optional<std::vector<std::uint8_t>> LoadFirmwareFile(const std::string& path);

// True for a name ending in .hex, .ihx, .ihex or .eep, in any letter case.
bool IsIntelHexName(const std::string& path);

// The file as an image: Intel HEX (addresses from flashBase on counting from that base; 0 for
// none) or raw. Nothing when the file cannot be read, and then `refusal` is empty, or when the
// Intel HEX is malformed or a file named as a raw image holds Intel HEX text, and then `refusal`
// is the line that says where and why.
std::optional<FirmwareImage> LoadFirmwareImage(const std::string& path, std::uint32_t flashBase,
                                               std::string& refusal);
