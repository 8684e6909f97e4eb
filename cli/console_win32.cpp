// A console window takes UTF-16 through WriteConsoleW whatever its code page; a file or a pipe
// gets the UTF-8 bytes as they are.
#include "console.h"

#include "win32_text.h"

#include <windows.h>

namespace {

HANDLE HandleOf(Stream stream) {
    return GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

} // namespace

bool ConsoleWrite(Stream stream, const std::string& text) {
    const HANDLE handle = HandleOf(stream);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return true; // no stream at all, as a program started without a console has
    }
    DWORD written = 0;
    if (ConsoleIsTerminal(stream)) {
        const std::wstring wide = Utf16(text);
        return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written,
                             nullptr) != 0;
    }
    for (std::size_t done = 0; done < text.size(); done += written) {
        if (!WriteFile(handle, text.data() + done, static_cast<DWORD>(text.size() - done), &written,
                       nullptr) ||
            written == 0) {
            return false; // the reader is gone, or the disk is full
        }
    }
    return true;
}

bool ConsoleIsTerminal(Stream stream) {
    DWORD mode = 0;
    return GetConsoleMode(HandleOf(stream), &mode) != 0;
}
