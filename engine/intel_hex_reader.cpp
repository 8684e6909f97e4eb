#include "intel_hex_reader.h"

#include "intel_hex_format.h"
#include "texts.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <optional>
#include <vector>

namespace {

// Byte count, two address bytes, record type, checksum: what every record has besides its data.
constexpr std::size_t RecordFrameBytes = 5;
constexpr std::size_t DataOffset = 4;
constexpr int SegmentShift = 4; // a segment base counts 16-byte paragraphs
constexpr int LinearShift = 16; // a linear base gives the upper 16 address bits

// The data of one data record as it lands in memory: no piece wraps around a segment.
struct Piece {
    std::uint32_t fileAddress; // as the file gives it, for the refusals
    std::uint32_t first;       // in the memory
    std::uint32_t length;
    std::size_t at; // where its bytes start in the pool
    int line;
};

std::string Hex(std::uint64_t value, int digits) {
    char text[17];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Calls `record` with every line that is not blank, without its line end, and its number
// (from 1), until it returns false.
template <typename RecordLine> bool EveryRecord(std::string_view text, RecordLine record) {
    int line = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t stop = std::min(text.find('\n', start), text.size());
        std::string_view content = text.substr(start, stop - start);
        start = stop + 1;
        ++line;
        if (!content.empty() && content.back() == '\r') {
            content.remove_suffix(1);
        }
        if (!content.empty() && !record(content, line)) {
            return false;
        }
    }
    return true;
}

// The bytes of one record (count, address, type, data, checksum): a colon, pairs of hex digits,
// a count that matches the data and a good checksum. False with the reason otherwise.
bool DecodeRecord(std::string_view record, std::vector<std::uint8_t>& bytes, std::string& reason) {
    if (record.front() != ':') {
        reason = UserText(TextId::HexNoColon);
        return false;
    }
    for (std::size_t i = 1; i < record.size(); ++i) {
        if (DigitValue(record[i]) < 0) {
            reason = UserText(TextId::HexNotADigit, {{"position", std::to_string(i + 1)}});
            return false;
        }
    }
    const std::size_t digits = record.size() - 1;
    if (digits % 2 != 0 || digits / 2 < RecordFrameBytes) {
        reason = UserText(TextId::HexBadLength);
        return false;
    }
    bytes.resize(digits / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(DigitValue(record[1 + 2 * i]) << 4 |
                                             DigitValue(record[2 + 2 * i]));
    }
    const std::size_t count = bytes[0];
    if (bytes.size() != RecordFrameBytes + count) {
        reason = UserText(TextId::HexCountMismatch,
                          {{"count", std::to_string(count)},
                           {"bytes", std::to_string(bytes.size() - RecordFrameBytes)}});
        return false;
    }
    const auto sum = std::accumulate(bytes.begin(), bytes.end() - 1, 0u);
    const auto expected = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
    if (bytes.back() != expected) {
        reason = UserText(TextId::HexBadChecksum,
                          {{"checksum", Hex(bytes.back(), 2)}, {"expected", Hex(expected, 2)}});
        return false;
    }
    return true;
}

class Reader {
  public:
    Reader(std::uint32_t flashBase, HexRefusal& refusal) : flashBase(flashBase), refusal(refusal) {}

    bool Read(std::string_view text, FirmwareImage& image) {
        int lastRecordLine = 0;
        bool ended = false;
        const bool read = EveryRecord(text, [&](std::string_view record, int line) {
            if (ended) {
                return Refuse(line, UserText(TextId::HexRecordAfterEnd));
            }
            lastRecordLine = line;
            return Record(record, line, ended);
        });
        if (!read) {
            return false;
        }
        if (!ended) {
            return Refuse(std::max(lastRecordLine, 1), UserText(TextId::HexNoEndRecord));
        }
        return Assemble(image);
    }

  private:
    bool Refuse(int line, std::string reason) {
        refusal.line = line;
        refusal.reason = std::move(reason);
        return false;
    }

    bool Record(std::string_view record, int line, bool& ended) {
        std::vector<std::uint8_t> bytes;
        std::string reason;
        if (!DecodeRecord(record, bytes, reason)) {
            return Refuse(line, std::move(reason));
        }
        const std::size_t count = bytes[0];
        const std::uint8_t type = bytes[3];
        const std::size_t wanted[] = {count, 0, 2, 4, 2, 4};
        if (type >= std::size(wanted)) {
            return Refuse(line, UserText(TextId::HexUnknownType, {{"type", Hex(type, 2)}}));
        }
        if (count != wanted[type]) {
            if (wanted[type] == 0) {
                return Refuse(line, UserText(TextId::HexTypeWithoutData, {{"type", Hex(type, 2)}}));
            }
            return Refuse(
                line, UserText(TextId::HexTypeDataBytes,
                               {{"type", Hex(type, 2)}, {"count", std::to_string(wanted[type])}}));
        }
        const std::uint8_t* data = bytes.data() + DataOffset;
        const std::uint32_t offset = static_cast<std::uint32_t>(bytes[1] << 8 | bytes[2]);
        switch (type) {
        case DataRecord:
            return Data(data, count, offset, line);
        case EndOfFileRecord:
            ended = true;
            return true;
        case ExtendedSegmentAddressRecord:
            base = static_cast<std::uint32_t>(data[0] << 8 | data[1]) << SegmentShift;
            segmented = true;
            return true;
        case ExtendedLinearAddressRecord:
            base = static_cast<std::uint32_t>(data[0] << 8 | data[1]) << LinearShift;
            segmented = false;
            return true;
        default:
            return true; // a start address: the bootloader starts the application at its own
        }
    }

    // The record's bytes, split where the address wraps: within the segment for a segment
    // base, at 4 GB for a linear one.
    bool Data(const std::uint8_t* data, std::size_t count, std::uint32_t offset, int line) {
        std::uint32_t address = base + offset;
        while (count > 0) {
            const std::uint64_t room =
                segmented ? HexSegmentBytes - offset : (std::uint64_t{1} << 32) - address;
            const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, room));
            if (!Place(data, length, address, line)) {
                return false;
            }
            data += length;
            count -= length;
            offset = (offset + length) % HexSegmentBytes;
            address = segmented ? base + offset : address + length;
        }
        return true;
    }

    // Where an address of the file lies in the memory; nothing beyond ImageAddressLimit.
    std::optional<std::uint32_t> InMemory(std::uint32_t address) const {
        const std::uint32_t mapped =
            flashBase != 0 && address >= flashBase ? address - flashBase : address;
        if (mapped >= ImageAddressLimit) {
            return std::nullopt;
        }
        return mapped;
    }

    bool Place(const std::uint8_t* data, std::uint32_t length, std::uint32_t address, int line) {
        const std::uint32_t lastAddress = address + (length - 1);
        const auto first = InMemory(address);
        const auto last = InMemory(lastAddress);
        if (!first || !last || *last - *first != length - 1) {
            const std::uint32_t outside = first ? lastAddress : address;
            return Refuse(line, UserText(TextId::HexBeyondMemory, {{"address", Hex(outside, 1)}}));
        }
        pieces.push_back({address, *first, length, pool.size(), line});
        pool.insert(pool.end(), data, data + length);
        return true;
    }

    // The pieces in address order, overlaps compared, touching pieces in one range.
    bool Assemble(FirmwareImage& image) {
        if (pieces.empty()) {
            return Refuse(0, UserText(TextId::HexNoData)); // the file as a whole, at no line
        }
        std::vector<std::size_t> order(pieces.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
            return pieces[a].first < pieces[b].first;
        });
        FirmwareImage ranges;
        for (const std::size_t index : order) {
            const Piece& piece = pieces[index];
            const std::uint8_t* bytes = pool.data() + piece.at;
            if (ranges.empty() || piece.first > ranges.back().End()) {
                ranges.push_back({piece.first, {bytes, bytes + piece.length}});
                continue;
            }
            ImageRange& range = ranges.back();
            const std::uint32_t shared = std::min(range.End() - piece.first, piece.length);
            const std::uint8_t* held = range.bytes.data() + (piece.first - range.first);
            const std::uint8_t* differs = std::mismatch(bytes, bytes + shared, held).first;
            if (differs != bytes + shared) {
                return RefuseTwice(piece.first + static_cast<std::uint32_t>(differs - bytes));
            }
            range.bytes.insert(range.bytes.end(), bytes + shared, bytes + piece.length);
        }
        image = std::move(ranges);
        return true;
    }

    // A memory address given twice with different bytes: at fault is the first line that gives
    // it another byte than the line that gave it first.
    bool RefuseTwice(std::uint32_t address) {
        std::vector<const Piece*> giving; // in the order of the file
        for (const Piece& piece : pieces) {
            if (address >= piece.first && address - piece.first < piece.length) {
                giving.push_back(&piece);
            }
        }
        const auto byteOf = [&](const Piece* piece) {
            return pool[piece->at + (address - piece->first)];
        };
        const Piece* first = giving.front();
        const Piece* other = *std::find_if(giving.begin(), giving.end(), [&](const Piece* piece) {
            return byteOf(piece) != byteOf(first);
        });
        return Refuse(other->line,
                      UserText(TextId::HexGivenTwice,
                               {{"address", Hex(other->fileAddress + (address - other->first), 1)},
                                {"line", std::to_string(first->line)}}));
    }

    std::uint32_t flashBase;
    HexRefusal& refusal;
    std::uint32_t base = 0;
    bool segmented = false;
    std::vector<Piece> pieces;
    std::vector<std::uint8_t> pool;
};

} // namespace

bool ReadIntelHex(std::string_view text, std::uint32_t flashBase, FirmwareImage& image,
                  HexRefusal& refusal) {
    return Reader(flashBase, refusal).Read(text, image);
}

bool IsIntelHexText(std::string_view text) {
    bool ended = false;
    std::vector<std::uint8_t> bytes;
    std::string reason;
    const bool records = EveryRecord(text, [&](std::string_view record, int) {
        if (!DecodeRecord(record, bytes, reason)) {
            return false;
        }
        ended = ended || bytes[3] == EndOfFileRecord;
        return true;
    });
    return records && ended;
}

std::string RefusalLine(const HexRefusal& refusal) {
    if (refusal.line <= 0) {
        return refusal.reason;
    }
    return UserText(TextId::HexRefusalLine,
                    {{"line", std::to_string(refusal.line)}, {"reason", refusal.reason}});
}
