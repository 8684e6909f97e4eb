#include "firmware_image.h"

#include <utility>

FirmwareImage RawImage(std::vector<std::uint8_t> bytes) {
    FirmwareImage image;
    if (!bytes.empty()) {
        image.push_back({0, std::move(bytes)});
    }
    return image;
}

std::uint64_t ImageBytes(const FirmwareImage& image) {
    std::uint64_t total = 0;
    for (const ImageRange& range : image) {
        total += range.bytes.size();
    }
    return total;
}

void JoinCloseRanges(FirmwareImage& image) {
    FirmwareImage joined;
    for (ImageRange& range : image) {
        if (!joined.empty() && range.first - joined.back().End() < JoinDistance) {
            std::vector<std::uint8_t>& bytes = joined.back().bytes;
            bytes.resize(range.first - joined.back().first, ErasedByte);
            bytes.insert(bytes.end(), range.bytes.begin(), range.bytes.end());
        } else {
            joined.push_back(std::move(range));
        }
    }
    image = std::move(joined);
}

void WidenToWordPages(FirmwareImage& image) {
    for (ImageRange& range : image) {
        const std::uint32_t lead = range.first % WordPageBytes;
        range.bytes.insert(range.bytes.begin(), lead, ErasedByte);
        range.first -= lead;
        range.bytes.resize((range.bytes.size() + WordBytes - 1) / WordBytes * WordBytes,
                           ErasedByte);
    }
}
