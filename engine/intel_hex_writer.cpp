#include "intel_hex_writer.h"

#include "intel_hex_format.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::size_t BytesPerRecord = 16;

// ":" count, address, type, data and the checksum that makes the bytes sum to 0 modulo 256.
void AppendRecord(std::string& text, std::uint16_t address, HexRecordType type,
                  const std::uint8_t* data, std::size_t count) {
    std::uint8_t sum = static_cast<std::uint8_t>(count + (address >> 8) + (address & 0xFF) + type);
    char field[3];
    const auto put = [&](std::uint8_t value) {
        std::snprintf(field, sizeof field, "%02X", value);
        text += field;
    };
    text += ':';
    put(static_cast<std::uint8_t>(count));
    put(static_cast<std::uint8_t>(address >> 8));
    put(static_cast<std::uint8_t>(address & 0xFF));
    put(type);
    for (std::size_t i = 0; i < count; ++i) {
        put(data[i]);
        sum = static_cast<std::uint8_t>(sum + data[i]);
    }
    put(static_cast<std::uint8_t>(-sum));
    text += '\n';
}

} // namespace

std::string IntelHexText(const std::vector<std::uint8_t>& memory, std::uint32_t base) {
    std::string text;
    std::uint32_t upper = 0; // the upper 16 bits the records so far stand under
    for (std::size_t offset = 0; offset < memory.size();) {
        const std::uint32_t address = base + static_cast<std::uint32_t>(offset);
        if (address / HexSegmentBytes != upper) {
            upper = address / HexSegmentBytes;
            const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(upper >> 8),
                                           static_cast<std::uint8_t>(upper & 0xFF)};
            AppendRecord(text, 0, ExtendedLinearAddressRecord, bytes, sizeof bytes);
        }
        const std::size_t count =
            std::min({BytesPerRecord, memory.size() - offset,
                      static_cast<std::size_t>(HexSegmentBytes - address % HexSegmentBytes)});
        AppendRecord(text, static_cast<std::uint16_t>(address % HexSegmentBytes), DataRecord,
                     memory.data() + offset, count);
        offset += count;
    }
    AppendRecord(text, 0, EndOfFileRecord, nullptr, 0);
    return text;
}
