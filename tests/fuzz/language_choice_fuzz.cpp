// The language rule on any locale settings (the bytes split at NUL into LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG and the Windows interface language; those not given are unset): it must
// take every input without a fault and choose a language that has a table.
#include "language_choice.h"
#include "split_at_nul.h"
#include "texts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> parts = SplitAtNul(data, size);
    std::array<const char*, 4> settings{};
    for (std::size_t i = 0; i < settings.size() && i < parts.size(); ++i) {
        settings[i] = parts[i].c_str();
    }
    const std::string system = parts.size() > settings.size() ? parts[settings.size()] : "";
    const std::string_view chosen =
        LanguageOfSettings({settings[0], settings[1], settings[2], settings[3]}, system);
    const std::vector<std::string_view> codes = LanguageCodes();
    if (std::find(codes.begin(), codes.end(), chosen) == codes.end()) {
        std::abort();
    }
    return 0;
}
