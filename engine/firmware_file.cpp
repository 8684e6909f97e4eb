#include "firmware_file.h"

#include "files.h"
#include "intel_hex_reader.h"
#include "texts.h"

#include <algorithm>
#include <cctype>
#include <string_view>

std::optional<std::vector<std::uint8_t>> LoadFirmwareFile(const std::string& path) {
    std::vector<std::uint8_t> image;
    if (path.empty() || !ReadWholeFile(path, FirmwareMaxBytes, image)) {
        return std::nullopt;
    }
    return image;
}

bool IsIntelHexName(const std::string& path) {
    const auto endsWith = [&path](std::string_view suffix) {
        return path.size() >= suffix.size() &&
               std::equal(suffix.rbegin(), suffix.rend(), path.rbegin(), [](char s, char p) {
                   return s == std::tolower(static_cast<unsigned char>(p));
               });
    };
    return endsWith(".hex") || endsWith(".ihx") || endsWith(".ihex") || endsWith(".eep");
}

std::optional<FirmwareImage> LoadFirmwareImage(const std::string& path, std::uint32_t flashBase,
                                               std::string& refusal) {
    refusal.clear();
    std::optional<std::vector<std::uint8_t>> content = LoadFirmwareFile(path);
    if (!content) {
        return std::nullopt;
    }
    const std::string_view text(reinterpret_cast<const char*>(content->data()), content->size());
    if (!IsIntelHexName(path)) {
        // "fw.hex (1)" or "fw.hex.txt" from a browser would put the text itself into the chip.
        if (IsIntelHexText(text)) {
            refusal = UserText(TextId::JobHexUnderRawName);
            return std::nullopt;
        }
        return RawImage(std::move(*content));
    }
    FirmwareImage image;
    HexRefusal why;
    if (!ReadIntelHex(text, flashBase, image, why)) {
        refusal = RefusalLine(why);
        return std::nullopt;
    }
    return image;
}
