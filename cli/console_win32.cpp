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

void ConsoleWrite(Stream stream, const std::string& text) {
    const HANDLE handle = HandleOf(stream);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    if (ConsoleIsTerminal(stream)) {
        const std::wstring wide = Utf16(text);
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    for (std::size_t done = 0; done < text.size(); done += written) {
        if (!WriteFile(handle, text.data() + done, static_cast<DWORD>(text.size() - done), &written,
                       nullptr) ||
            written == 0) {
            return; // the reader is gone
        }
    }
}

bool ConsoleIsTerminal(Stream stream) {
    DWORD mode = 0;
    return GetConsoleMode(HandleOf(stream), &mode) != 0;
}
