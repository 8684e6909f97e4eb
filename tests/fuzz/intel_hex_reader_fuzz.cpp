// Any bytes as an Intel HEX file: the reader either refuses them with a line or gives ranges
// that keep their promises; whatever it takes is Intel HEX text to the check of raw files.
#include "intel_hex_reader.h"

#include <cstdlib>
#include <string_view>

namespace {

void Check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool hexText = IsIntelHexText(text);
    for (const std::uint32_t flashBase : {0u, 0x80000000u}) {
        FirmwareImage image;
        HexRefusal refusal;
        if (!ReadIntelHex(text, flashBase, image, refusal)) {
            Check(!RefusalLine(refusal).empty() && image.empty());
            continue;
        }
        Check(!image.empty() && hexText);
        for (std::size_t i = 0; i < image.size(); ++i) {
            Check(!image[i].bytes.empty() && image[i].End() <= ImageAddressLimit);
            Check(i == 0 || image[i - 1].End() < image[i].first);
        }
    }
    return 0;
}
