// Which language a person gets: chosen once at start from the locale settings, as the usual
// tools choose theirs.
#pragma once

#include <string>
#include <string_view>

// The four settings, in the order they count; nullptr for one that is not set.
struct LocaleSettings {
    const char* language;   // LANGUAGE: a list, "de:ru:en"
    const char* lcAll;      // LC_ALL
    const char* lcMessages; // LC_MESSAGES
    const char* lang;       // LANG
};

// The code of the language with a table that the first setting that is set and not empty
// asks for: a locale name ("ru_RU.UTF-8", "en") names its language by the letters before "_",
// "." or "@"; "C", "C.UTF-8", "POSIX" and no setting at all name the default language
// (Russian); any other language, English. LANGUAGE is taken as a list: its first entry with a
// table. `system` stands in for no setting when not empty (Windows: the user's interface
// language).
std::string_view LanguageOfSettings(const LocaleSettings& settings, std::string_view system);

// The four settings from the environment, and on Windows the user's interface language.
std::string_view LanguageOfEnvironment();

// The ISO 639 name of the user's interface language on Windows (such as "ru" or "de"); ""
// elsewhere.
std::string SystemLanguageName();
