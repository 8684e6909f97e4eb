// The entry points of a USB library's DLL, looked up by name once it is loaded.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// True when the DLL exports `name`; `function` is then its address, else null.
template <typename Function>
bool ResolveEntryPoint(HMODULE module, const char* name, Function& function) {
    const FARPROC address = GetProcAddress(module, name);
    function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
    return address != nullptr;
}
