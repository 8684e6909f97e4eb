// The settings reader on any bytes: it must take every input without a fault, read at most 30
// paths, none of them empty, and what it read must come back unchanged through the writer.
#include "settings_format.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const SettingsValues values = ParseSettings(std::vector<std::uint8_t>(data, data + size));
    if (values.history.size() > static_cast<std::size_t>(MaxHistoryRead)) {
        std::abort();
    }
    for (const std::string& path : values.history) {
        if (path.empty()) {
            std::abort();
        }
    }
    for (const std::string_view lineEnd : {"\n", "\r\n"}) {
        const std::string text = FormatSettings(values, lineEnd);
        const SettingsValues again =
            ParseSettings(std::vector<std::uint8_t>(text.begin(), text.end()));
        if (again.chipSel != values.chipSel || again.verification != values.verification ||
            again.history != values.history) {
            std::abort();
        }
    }
    return 0;
}
