// Intel HEX records as a toolchain writes them, checksums included, for files the tests make.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

inline std::string HexRecord(std::uint8_t type, std::uint16_t address,
                             const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(data.size()),
                                       static_cast<std::uint8_t>(address >> 8),
                                       static_cast<std::uint8_t>(address), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    const unsigned sum = std::accumulate(bytes.begin(), bytes.end(), 0u);
    bytes.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
    std::string text = ":";
    for (const std::uint8_t byte : bytes) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
    }
    return text + "\n";
}

inline std::string HexData(std::uint16_t address, const std::vector<std::uint8_t>& data) {
    return HexRecord(0x00, address, data);
}

inline std::string HexSegment(std::uint16_t paragraph) {
    return HexRecord(
        0x02, 0, {static_cast<std::uint8_t>(paragraph >> 8), static_cast<std::uint8_t>(paragraph)});
}

inline std::string HexLinear(std::uint16_t upper) {
    return HexRecord(0x04, 0,
                     {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
}

inline const std::string HexEnd = ":00000001FF\n";

// Data records of up to 16 bytes for `bytes` from the 32-bit `address` on, with a linear address
// record ahead of them and wherever the upper 16 bits change.
inline std::string HexRun(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    std::string text;
    std::uint32_t upper = 0x10000; // none written yet
    for (std::size_t at = 0; at < bytes.size();) {
        const std::uint32_t here = address + static_cast<std::uint32_t>(at);
        if (here >> 16 != upper) {
            upper = here >> 16;
            text += HexLinear(static_cast<std::uint16_t>(upper));
        }
        const std::size_t room = 0x10000 - (here & 0xFFFF);
        const std::size_t count = std::min<std::size_t>({16, bytes.size() - at, room});
        text += HexData(
            static_cast<std::uint16_t>(here),
            {bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + count)});
        at += count;
    }
    return text;
}
