// Texts at the Win32 edge: the program keeps UTF-8, Windows takes and gives UTF-16.
#pragma once

#include <string>

// Invalid UTF-8 (or UTF-16) becomes U+FFFD rather than losing the rest of the text.
std::wstring Utf16(const std::string& utf8);
std::string Utf8(const std::wstring& utf16);

// "Name|*.a;*.b|Name2|*.*" as the open-file dialog takes it: every part ended by a NUL and the
// whole list by one more.
std::wstring DialogFilter(const std::string& filter);
