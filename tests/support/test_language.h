// A test in another language than the default one: the texts are in `code` while it lives, and
// in the default language again afterwards, as every other test expects them.
#pragma once

#include "texts.h"

#include <string_view>

class InLanguage {
  public:
    explicit InLanguage(std::string_view code) { UseLanguage(code); }
    ~InLanguage() { UseLanguage(LanguageCodes().front()); }
    InLanguage(const InLanguage&) = delete;
    InLanguage& operator=(const InLanguage&) = delete;
};
