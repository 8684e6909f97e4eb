// The Windows binding tests load stand-in DLLs from folders beside the test program.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

inline std::wstring ProgramDirectory() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

// DLLs are then looked for in that folder beside the program, after the program's own folder,
// which has none.
inline void SearchDllsIn(const std::wstring& folder) {
    ASSERT_TRUE(SetDllDirectoryW((ProgramDirectory() + folder).c_str()));
}

inline bool DllLoaded(const wchar_t* dll) {
    return GetModuleHandleW(dll) != nullptr;
}
