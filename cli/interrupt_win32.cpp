#include "interrupt.h"

#include <windows.h>

#include <atomic>

namespace {

std::atomic<bool> interrupted{false};

// Called on a thread of its own; TRUE keeps the process, FALSE lets Windows end it.
BOOL WINAPI Note(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    return interrupted.exchange(true) ? FALSE : TRUE;
}

} // namespace

void CatchInterrupt() {
    interrupted = false;
    static const bool installed = SetConsoleCtrlHandler(Note, TRUE) != 0;
    (void)installed;
}

bool Interrupted() {
    return interrupted;
}
