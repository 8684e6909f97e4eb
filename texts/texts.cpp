#include "texts.h"

#include "text_table.h"

#include <algorithm>
#include <iterator>

namespace {

// The first is the default: the language of those who set none.
const LanguageTable languages[] = {
    {"ru", russianTexts},
    {"en", englishTexts},
};

const LanguageTable* current = &languages[0];

} // namespace

std::string UserText(TextId id) {
    return current->texts[static_cast<int>(id)].text;
}

std::string UserText(TextId id, std::initializer_list<TextValue> values) {
    const std::string_view text = current->texts[static_cast<int>(id)].text;
    std::string filled;
    std::size_t at = 0;
    // One pass from left to right, so that a value that holds braces is taken as it is.
    while (at < text.size()) {
        const std::size_t open = text.find('{', at);
        const std::size_t close = open == std::string_view::npos ? open : text.find('}', open);
        if (close == std::string_view::npos) {
            break;
        }
        const std::string_view name = text.substr(open + 1, close - open - 1);
        const auto value = std::find_if(values.begin(), values.end(),
                                        [&](const TextValue& v) { return v.name == name; });
        filled.append(text.substr(at, open - at));
        if (value != values.end()) {
            filled += value->value;
        } else {
            filled.append(text.substr(open, close + 1 - open));
        }
        at = close + 1;
    }
    filled.append(text.substr(std::min(at, text.size())));
    return filled;
}

std::vector<std::string_view> LanguageCodes() {
    std::vector<std::string_view> codes;
    for (const LanguageTable& language : languages) {
        codes.push_back(language.code);
    }
    return codes;
}

bool UseLanguage(std::string_view code) {
    const auto found = std::find_if(std::begin(languages), std::end(languages),
                                    [&](const LanguageTable& l) { return l.code == code; });
    if (found == std::end(languages)) {
        return false;
    }
    current = found;
    return true;
}

std::string_view CurrentLanguage() {
    return current->code;
}
