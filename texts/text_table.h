// One language's table: every id once, in the order of TextId, which the compiler checks.
#pragma once

#include "texts.h"

#include <cstddef>

struct TextEntry {
    TextId id;
    const char* text;
};

template <std::size_t N> constexpr bool EveryIdOnceInOrder(const TextEntry (&entries)[N]) {
    if (N != static_cast<std::size_t>(TextCount)) {
        return false;
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (static_cast<std::size_t>(entries[i].id) != i || entries[i].text == nullptr) {
            return false;
        }
    }
    return true;
}

// The tables, each TextCount entries long.
extern const TextEntry* const russianTexts;
extern const TextEntry* const englishTexts;

// The list of languages: a new language is its table and one line here (texts.cpp).
struct LanguageTable {
    std::string_view code;
    const TextEntry* texts;
};
