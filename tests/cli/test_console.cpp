#include "test_console.h"

#include "console.h"

namespace {

std::string out;
std::string err;
bool errTerminal = false;

} // namespace

namespace console {

void Reset(bool errorIsTerminal) {
    out.clear();
    err.clear();
    errTerminal = errorIsTerminal;
}

const std::string& Out() {
    return out;
}

const std::string& Err() {
    return err;
}

} // namespace console

void ConsoleWrite(Stream stream, const std::string& text) {
    (stream == Stream::Out ? out : err) += text;
}

bool ConsoleIsTerminal(Stream stream) {
    return stream == Stream::Err && errTerminal;
}
