// Intel HEX, as the AVR, XMEGA and AVR32 toolchains write it for Flash (.hex) and EEPROM (.eep).
#pragma once

#include "firmware_image.h"

#include <cstdint>
#include <string>
#include <string_view>

// Why a file is not taken: the line at fault (from 1; 0 where the file as a whole is) and the
// reason, in the program's language.
struct HexRefusal {
    int line = 0;
    std::string reason;
};

// The data records of `text` as an image. Records 00 to 05 are understood, digits in either
// letter case, lines ending in LF or CR LF, blank lines anywhere. Addresses from `flashBase` on
// (non-zero where the toolchain puts Flash at a high address) count from that base; all others
// are taken as they stand. False, with the refusal filled, for a malformed record, a missing end
// record or anything after it, an address given twice with different bytes, an address that
// reaches ImageAddressLimit, or a file without data.
bool ReadIntelHex(std::string_view text, std::uint32_t flashBase, FirmwareImage& image,
                  HexRefusal& refusal);

// True when every line of `text` that is not blank is a well-formed record with a good checksum
// and one of them is an end record: Intel HEX text, whatever its name says.
bool IsIntelHexText(std::string_view text);

// The refusal as the job's log shows it.
std::string RefusalLine(const HexRefusal& refusal);
