// A USB library's DLL and its entry points, looked up by name once it is loaded.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// Looks up entry points in a loaded DLL and notes whether any is missing.
struct EntryPointResolver {
    HMODULE module;
    bool complete = true;

    template <typename Function> void operator()(const char* name, Function& function) {
        const FARPROC address = GetProcAddress(module, name);
        function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
        complete = complete && address != nullptr;
    }
};

// Loads `dll` the way Windows looks for a DLL named without a folder (beside the program first,
// then the system's search path) and fills `entryPoints` through `resolveAll(resolve, found)`.
// A DLL that lacks one of them is unloaded again and `entryPoints` left alone: an old or foreign
// DLL is as good as none, better than a call into nothing. The DLL otherwise stays loaded until
// the process ends.
template <typename EntryPoints, typename ResolveAll>
bool LoadEntryPoints(const wchar_t* dll, EntryPoints& entryPoints, ResolveAll resolveAll) {
    const HMODULE module = LoadLibraryW(dll);
    if (module == nullptr) {
        return false;
    }
    EntryPointResolver resolve{module};
    EntryPoints found{};
    resolveAll(resolve, found);
    if (!resolve.complete) {
        FreeLibrary(module);
        return false;
    }
    entryPoints = found;
    return true;
}
