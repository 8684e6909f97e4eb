// The text of the settings file: what a save writes and what a start reads back.
// Pure functions, no GUI and no file system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct SettingsValues {
    int chipSel = 0;      // selected ChipCombo entry; -1 none
    int verification = 1; // VerifyCheckBox; any value other than 0 means ticked
    // Written: every PathCombo entry, empty ones included (they are counted, not written).
    // Read: the non-empty paths of the first Count keys, at most 30.
    std::vector<std::string> history;
};

#ifdef _WIN32
inline constexpr std::string_view SettingsLineEnd = "\r\n";
#else
inline constexpr std::string_view SettingsLineEnd = "\n";
#endif

// At most this many history entries are read back, however many were written.
inline constexpr int MaxHistoryRead = 30;

// The whole file: byte order mark, an empty first line, the two top-level keys, then the
// group with Count and the Path_ keys.
std::string FormatSettings(const SettingsValues& values,
                           std::string_view lineEnd = SettingsLineEnd);

// Reads the file's bytes (UTF-8 after a byte order mark, else ISO 8859-1); anything missing
// or unreadable gives its default, so every input yields values.
SettingsValues ParseSettings(const std::vector<std::uint8_t>& bytes);
