#include "language_choice.h"
#include "test_language.h"
#include "texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <regex>
#include <vector>

namespace {

std::vector<std::string> Placeholders(const std::string& text) {
    static const std::regex placeholder(R"(\{[A-Za-z]+\})");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder);
         it != std::sregex_iterator(); ++it) {
        names.push_back(it->str());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool HasCyrillic(const std::string& text) {
    // U+0400..U+04FF are written with a first byte of D0..D3.
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0xD0 && byte <= 0xD3;
    });
}

std::string TextIn(std::string_view code, TextId id) {
    InLanguage language(code);
    return UserText(id);
}

TEST(TextTables, EveryLanguageHasEveryTextWithTheSamePlaceholders) {
    const std::vector<std::string_view> codes = LanguageCodes();
    ASSERT_EQ(codes.front(), "ru");
    ASSERT_NE(std::find(codes.begin(), codes.end(), "en"), codes.end());
    for (int i = 0; i < TextCount; ++i) {
        const auto id = static_cast<TextId>(i);
        const std::string model = TextIn(codes.front(), id);
        for (const std::string_view code : codes) {
            SCOPED_TRACE(std::string(code) + " text " + std::to_string(i) + ": " + model);
            const std::string text = TextIn(code, id);
            EXPECT_FALSE(text.empty());
            EXPECT_EQ(Placeholders(text), Placeholders(model));
        }
    }
}

TEST(TextTables, TheEnglishTableHasNoRussianLeft) {
    for (int i = 0; i < TextCount; ++i) {
        const std::string text = TextIn("en", static_cast<TextId>(i));
        EXPECT_FALSE(HasCyrillic(text)) << i << ": " << text;
    }
}

TEST(TextTables, TheDefaultLanguageIsRussianAndAnUnknownOneChangesNothing) {
    EXPECT_EQ(CurrentLanguage(), "ru");
    EXPECT_EQ(UserText(TextId::JobConnected), "Связь с загрузчиком установлена");
    EXPECT_FALSE(UseLanguage("de"));
    EXPECT_EQ(CurrentLanguage(), "ru");
    {
        InLanguage english("en");
        EXPECT_EQ(UserText(TextId::JobConnected), "Connected to the bootloader");
    }
    EXPECT_EQ(CurrentLanguage(), "ru");
}

TEST(TextTables, PlaceholdersAreFilledByNameInOnePass) {
    InLanguage english("en");
    EXPECT_EQ(UserText(TextId::JobImageTooLarge,
                       {{"held", "32768"}, {"memory", "Flash"}, {"needed", "32769"}}),
              "The firmware does not fit into Flash: 32769 bytes, the microcontroller has 32768");
    // A value with braces is not filled again; a placeholder without a value stays.
    EXPECT_EQ(UserText(TextId::JobFileUnwritable, {{"path", "{path}/{memory}.bin"}}),
              "Cannot write the file {path}/{memory}.bin");
    EXPECT_EQ(UserText(TextId::JobWriteBegin, {}), "Writing {memory}");
}

struct Setting {
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* system; // Windows: the interface language
    const char* chosen;
};

TEST(LanguageChoice, TheFirstSettingThatIsSetNamesTheLanguage) {
    const Setting settings[] = {
        // Nothing set, or no language: Russian, as the program always spoke.
        {nullptr, nullptr, nullptr, nullptr, "", "ru"},
        {nullptr, nullptr, nullptr, "C", "", "ru"},
        {nullptr, nullptr, nullptr, "C.UTF-8", "", "ru"},
        {nullptr, nullptr, nullptr, "POSIX", "", "ru"},
        {"", "", "", "", "", "ru"},
        // Russian by any name of it, English for every other language.
        {nullptr, nullptr, nullptr, "ru_RU.UTF-8", "", "ru"},
        {nullptr, nullptr, nullptr, "ru_UA", "", "ru"},
        {nullptr, nullptr, nullptr, "ru", "", "ru"},
        {nullptr, nullptr, nullptr, "en_US.UTF-8", "", "en"},
        {nullptr, nullptr, nullptr, "en@quot", "", "en"},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", "", "en"},
        {nullptr, nullptr, nullptr, "sr_RS@latin", "", "en"},
        // The order: LANGUAGE, LC_ALL, LC_MESSAGES, LANG; an empty one does not count.
        {nullptr, "ru_RU.UTF-8", nullptr, "en_US.UTF-8", "", "ru"},
        {nullptr, "C", "en_GB.UTF-8", "en_US.UTF-8", "", "ru"},
        {nullptr, "", "en_GB.UTF-8", "ru_RU.UTF-8", "", "en"},
        {nullptr, nullptr, "ru_RU.UTF-8", "en_US.UTF-8", "", "ru"},
        {"en_US:en", "ru_RU.UTF-8", nullptr, nullptr, "", "en"},
        {"", "ru_RU.UTF-8", nullptr, "en_US.UTF-8", "", "ru"},
        // LANGUAGE is a list: its first language with a table.
        {"de:ru:en", nullptr, nullptr, nullptr, "", "ru"},
        {":en", "ru_RU.UTF-8", nullptr, nullptr, "", "en"},
        {"de:fr", "ru_RU.UTF-8", nullptr, nullptr, "", "en"},
        // Windows: the interface language when nothing is set.
        {nullptr, nullptr, nullptr, nullptr, "ru", "ru"},
        {nullptr, nullptr, nullptr, nullptr, "en", "en"},
        {nullptr, nullptr, nullptr, nullptr, "de", "en"},
        {nullptr, nullptr, nullptr, "en_US.UTF-8", "ru", "en"},
        {nullptr, nullptr, nullptr, "ru_RU.UTF-8", "en", "ru"},
    };
    const auto shown = [](const char* value) {
        return value == nullptr ? std::string("unset") : '"' + std::string(value) + '"';
    };
    for (const Setting& s : settings) {
        SCOPED_TRACE("LANGUAGE " + shown(s.language) + " LC_ALL " + shown(s.lcAll) +
                     " LC_MESSAGES " + shown(s.lcMessages) + " LANG " + shown(s.lang) + " system " +
                     shown(s.system));
        EXPECT_EQ(LanguageOfSettings({s.language, s.lcAll, s.lcMessages, s.lang}, s.system),
                  s.chosen);
    }
}

#ifndef _WIN32
// The settings are read from the environment by these names.
TEST(LanguageChoice, TheEnvironmentIsReadByItsFourNames) {
    const char* const names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        unsetenv(name);
    }
    EXPECT_EQ(LanguageOfEnvironment(), "ru");
    for (const char* name : names) {
        SCOPED_TRACE(name);
        setenv(name, "en_US.UTF-8", 1);
        EXPECT_EQ(LanguageOfEnvironment(), "en");
        unsetenv(name);
    }
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (saved[i]) {
            setenv(names[i], saved[i]->c_str(), 1);
        }
    }
}
#endif

} // namespace
