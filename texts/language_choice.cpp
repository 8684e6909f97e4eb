#include "language_choice.h"

#include "texts.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr std::string_view Fallback = "en"; // every language without a table of its own

bool NoLanguage(std::string_view name) {
    return name.empty() || name == "C" || name.starts_with("C.") || name == "POSIX";
}

// The language's code in a locale name: "pt" of "pt_BR.UTF-8@euro".
std::string_view CodeOf(std::string_view name) {
    return name.substr(0, name.find_first_of("_.@"));
}

// The code of the table for one locale name, or "" when no table has its language.
std::string_view TableFor(std::string_view name) {
    const std::vector<std::string_view> codes = LanguageCodes();
    if (NoLanguage(name)) {
        return codes.front();
    }
    const auto found = std::find(codes.begin(), codes.end(), CodeOf(name));
    return found != codes.end() ? *found : std::string_view();
}

bool Set(const char* value) {
    return value != nullptr && *value != '\0';
}

} // namespace

std::string_view LanguageOfSettings(const LocaleSettings& settings, std::string_view system) {
    if (Set(settings.language)) {
        std::string_view list = settings.language;
        for (std::size_t start = 0; start <= list.size();) {
            const std::size_t colon = std::min(list.find(':', start), list.size());
            const std::string_view entry = list.substr(start, colon - start);
            if (!entry.empty()) {
                if (const std::string_view code = TableFor(entry); !code.empty()) {
                    return code;
                }
            }
            start = colon + 1;
        }
        return Fallback;
    }
    for (const char* value : {settings.lcAll, settings.lcMessages, settings.lang}) {
        if (Set(value)) {
            const std::string_view code = TableFor(value);
            return code.empty() ? Fallback : code;
        }
    }
    const std::string_view code = TableFor(system);
    return code.empty() ? Fallback : code;
}

std::string_view LanguageOfEnvironment() {
    const LocaleSettings settings{std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                                  std::getenv("LC_MESSAGES"), std::getenv("LANG")};
    return LanguageOfSettings(settings, SystemLanguageName());
}
