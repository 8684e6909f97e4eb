#include "console.h"

#include <unistd.h>

#include <cstdio>

namespace {

std::FILE* FileOf(Stream stream) {
    return stream == Stream::Out ? stdout : stderr;
}

} // namespace

void ConsoleWrite(Stream stream, const std::string& text) {
    std::FILE* file = FileOf(stream);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
}

bool ConsoleIsTerminal(Stream stream) {
    return isatty(fileno(FileOf(stream))) != 0;
}
