#include "interrupt.h"

#include <windows.h>

namespace {

// Called on a thread of its own; TRUE keeps the process, FALSE lets Windows end it.
BOOL WINAPI Note(DWORD event) {
    if ((event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) || Interrupted()) {
        return FALSE;
    }
    NoteInterrupt();
    return TRUE;
}

} // namespace

void CatchInterrupt() {
    ForgetInterrupt();
    static const bool installed = SetConsoleCtrlHandler(Note, TRUE) != 0;
    (void)installed; // without a console there is no Ctrl-C to catch
}
