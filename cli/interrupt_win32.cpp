#include "interrupt.h"

#include <windows.h>

#include <atomic>
#include <csignal>

namespace {

// The numbers the exit status is made of, as the C runtime names the console's events.
constexpr int SignalOfClose = 1; // a closed console, as a hang-up on a POSIX terminal

// Windows ends the process a few seconds after a console close, whatever the handler does.
constexpr DWORD CloseWaitMs = 4500;
constexpr DWORD CloseWaitStepMs = 50;

std::atomic<bool> runEnded{false};

int SignalOf(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
        return SIGINT;
    case CTRL_BREAK_EVENT:
        return SIGBREAK;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        return SignalOfClose;
    default:
        return 0;
    }
}

// Called on a thread of its own; TRUE keeps the process, FALSE lets Windows end it.
BOOL WINAPI Note(DWORD event) {
    const int signal = SignalOf(event);
    if (signal == 0 || !NoteInterrupt(signal)) {
        return FALSE;
    }
    if (signal == SignalOfClose) {
        // Returning lets Windows end the process: first let the jobs close their bootloaders.
        for (DWORD waited = 0; !runEnded && waited < CloseWaitMs; waited += CloseWaitStepMs) {
            Sleep(CloseWaitStepMs);
        }
    }
    return TRUE;
}

} // namespace

void CatchInterrupt() {
    ForgetInterrupt();
    runEnded = false;
    static const bool installed = SetConsoleCtrlHandler(Note, TRUE) != 0;
    (void)installed; // without a console there is no Ctrl-C to catch
}

void InterruptedRunEnded() {
    runEnded = true;
}
