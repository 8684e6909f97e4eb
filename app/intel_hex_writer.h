// Memory contents as an Intel HEX file, the form most firmware tools read and write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The text of an Intel HEX file whose data are `memory`, its byte i at address i: data records
// of 16 bytes, an extended linear address record where the upper 16 bits of the address change,
// and the end-of-file record. Every byte is written, erased ones (FF) too, so the file gives the
// memory back exactly. Lines end with "\n".
std::string IntelHexText(const std::vector<std::uint8_t>& memory);
