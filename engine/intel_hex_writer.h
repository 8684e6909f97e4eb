// Memory contents as an Intel HEX file, the form most firmware tools read and write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The text of an Intel HEX file whose data are `memory`, its byte i at address base + i: data
// records of up to 16 bytes that never cross a 64 KB boundary, an extended linear address record
// wherever the upper 16 bits of the address change (also before the first record when they are
// not 0), and the end-of-file record. Every byte is written, erased ones (FF) too, so the file
// gives the memory back exactly. Lines end with "\n".
std::string IntelHexText(const std::vector<std::uint8_t>& memory, std::uint32_t base = 0);
