#include "language_choice.h"

#include <windows.h>

std::string SystemLanguageName() {
    char name[LOCALE_NAME_MAX_LENGTH] = {};
    const LCID locale = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
    if (GetLocaleInfoA(locale, LOCALE_SISO639LANGNAME, name, sizeof name) == 0) {
        return "";
    }
    return name;
}
