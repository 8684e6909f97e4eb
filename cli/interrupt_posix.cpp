#include "interrupt.h"

#include <csignal>

namespace {

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void Note(int signal) {
    if (!NoteInterrupt(signal)) {
        // The second one takes the default way out, at once.
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal, &fallback, nullptr);
        raise(signal); // delivered as soon as this handler returns
    }
}

} // namespace

void CatchInterrupt() {
    ForgetInterrupt();
    struct sigaction action = {};
    action.sa_handler = Note;
    sigemptyset(&action.sa_mask);
    for (const int signal : StopSignals) {
        sigaddset(&action.sa_mask, signal); // one handler at a time
    }
    action.sa_flags = SA_RESTART; // a write or a transfer under way goes on
    for (const int signal : StopSignals) {
        sigaction(signal, &action, nullptr);
    }
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

void InterruptedRunEnded() {}
