#include "console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

std::FILE* FileOf(Stream stream) {
    return stream == Stream::Out ? stdout : stderr;
}

} // namespace

bool ConsoleWrite(Stream stream, const std::string& text) {
    std::FILE* file = FileOf(stream);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool flushed = std::fflush(file) == 0;
    std::clearerr(file); // the next write tries again, and is told by its own result
    return written && flushed;
}

bool ConsoleIsTerminal(Stream stream) {
    return isatty(fileno(FileOf(stream))) != 0;
}

void OpenClosedStandardDescriptors() {
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free descriptor: this one, as those below it are open.
            if (open("/dev/null", O_RDWR) != descriptor) {
                return;
            }
        }
    }
}
