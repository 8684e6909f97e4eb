#include "settings_format.h"

#include <algorithm>
#include <climits>
#include <optional>

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view Blanks = " \t";
constexpr std::string_view LineEnds = "\r\n";

void AppendCodePoint(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Length of the well-formed UTF-8 sequence at the start of text, 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // range of the second byte
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// The file as UTF-8 text. Texts are UTF-8 everywhere inside the program, so a byte that is not
// part of a well-formed sequence after the mark becomes U+FFFD rather than reaching the GUI.
std::string DecodeText(const std::vector<std::uint8_t>& bytes) {
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string text;
    text.reserve(raw.size());
    if (raw.substr(0, ByteOrderMark.size()) == ByteOrderMark) {
        std::string_view rest = raw.substr(ByteOrderMark.size());
        while (!rest.empty()) {
            const std::size_t length = Utf8SequenceLength(rest);
            if (length == 0) {
                AppendCodePoint(text, 0xFFFD);
                rest.remove_prefix(1);
            } else {
                text += rest.substr(0, length);
                rest.remove_prefix(length);
            }
        }
    } else {
        for (unsigned char c : raw) {
            AppendCodePoint(text, c); // ISO 8859-1: each byte is its own code point
        }
    }
    return text;
}

std::string_view TrimStart(std::string_view s) {
    const std::size_t start = s.find_first_not_of(Blanks);
    return start == std::string_view::npos ? std::string_view() : s.substr(start);
}

std::string_view TrimEnd(std::string_view s) {
    const std::size_t end = s.find_last_not_of(Blanks);
    return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

struct Entry {
    std::optional<std::string> group; // none before the first group line
    std::string key;
    std::string value; // blanks at its start dropped
};

std::vector<Entry> ParseEntries(std::string_view text) {
    std::vector<Entry> entries;
    std::optional<std::string> group;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find_first_of(LineEnds), text.size());
        const std::string_view line = TrimStart(text.substr(0, end));
        const std::size_t next = text.find_first_not_of(LineEnds, end);
        text = next == std::string_view::npos ? std::string_view() : text.substr(next);

        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            const std::string_view name = line.substr(1);
            group = std::string(name.substr(0, name.find(']')));
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue; // no key without an "="
        }
        entries.push_back(Entry{group, std::string(TrimEnd(line.substr(0, equals))),
                                std::string(TrimStart(line.substr(equals + 1)))});
    }
    return entries;
}

// The first occurrence of key in the group (none: the top level).
const std::string* Find(const std::vector<Entry>& entries, std::optional<std::string_view> group,
                        std::string_view key) {
    for (const Entry& e : entries) {
        const bool sameGroup = group ? e.group && EqualIgnoringCase(*e.group, *group) : !e.group;
        if (sameGroup && EqualIgnoringCase(e.key, key)) {
            return &e.value;
        }
    }
    return nullptr;
}

// The decimal number at the start of value with an optional sign; 0 when it has none.
// Numbers beyond the range of int stop at its ends.
int ReadInteger(const std::string* value, int defaultValue) {
    if (value == nullptr) {
        return defaultValue;
    }
    std::string_view s = *value;
    const bool negative = !s.empty() && s.front() == '-';
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        s.remove_prefix(1);
    }
    long long magnitude = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            break;
        }
        magnitude = std::min(magnitude * 10 + (c - '0'), static_cast<long long>(INT_MAX) + 1);
    }
    const long long number = negative ? -magnitude : magnitude;
    return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, number)));
}

std::string ReadText(const std::string* value) {
    return value == nullptr ? std::string() : std::string(TrimEnd(*value));
}

void AppendLine(std::string& out, std::string_view line, std::string_view lineEnd) {
    out += line;
    out += lineEnd;
}

void AppendEntry(std::string& out, std::string_view key, const std::string& value,
                 std::string_view lineEnd) {
    AppendLine(out, std::string(key) + " = " + value, lineEnd);
}

} // namespace

std::string FormatSettings(const SettingsValues& values, std::string_view lineEnd) {
    std::string out(ByteOrderMark);
    out += lineEnd;
    AppendEntry(out, "ChipSel", std::to_string(values.chipSel), lineEnd);
    AppendEntry(out, "Verification", std::to_string(values.verification), lineEnd);
    AppendLine(out, "[PathHistory]", lineEnd);
    AppendEntry(out, "Count", std::to_string(values.history.size()), lineEnd);
    for (std::size_t i = 0; i < values.history.size(); ++i) {
        if (!values.history[i].empty()) {
            AppendEntry(out, "Path_" + std::to_string(i + 1), values.history[i], lineEnd);
        }
    }
    return out;
}

SettingsValues ParseSettings(const std::vector<std::uint8_t>& bytes) {
    const std::vector<Entry> entries = ParseEntries(DecodeText(bytes));
    SettingsValues values;
    values.chipSel = ReadInteger(Find(entries, std::nullopt, "ChipSel"), 0);
    values.verification = ReadInteger(Find(entries, std::nullopt, "Verification"), 1);
    const int count =
        std::min(ReadInteger(Find(entries, "PathHistory", "Count"), 0), MaxHistoryRead);
    for (int k = 1; k <= count; ++k) {
        std::string path = ReadText(Find(entries, "PathHistory", "Path_" + std::to_string(k)));
        if (!path.empty()) {
            values.history.push_back(std::move(path));
        }
    }
    return values;
}
