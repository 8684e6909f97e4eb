#include "test_console.h"

#include "console.h"

#include <mutex>

namespace {

std::mutex lock; // the jobs of --all write from their threads
std::string out;
std::string err;
bool errTerminal = false;
bool outFails = false;
bool errFails = false;

} // namespace

namespace console {

void Reset(bool errorIsTerminal) {
    const std::lock_guard<std::mutex> locked(lock);
    out.clear();
    err.clear();
    errTerminal = errorIsTerminal;
    outFails = false;
    errFails = false;
}

const std::string& Out() {
    return out;
}

const std::string& Err() {
    return err;
}

void FailOut() {
    outFails = true;
}

void FailErr() {
    errFails = true;
}

} // namespace console

bool ConsoleWrite(Stream stream, const std::string& text) {
    const std::lock_guard<std::mutex> locked(lock);
    if (stream == Stream::Out ? outFails : errFails) {
        return false;
    }
    (stream == Stream::Out ? out : err) += text;
    return true;
}

bool ConsoleIsTerminal(Stream stream) {
    return stream == Stream::Err && errTerminal;
}
