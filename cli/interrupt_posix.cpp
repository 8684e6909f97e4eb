#include "interrupt.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t interrupted = 0;

void Note(int) {
    interrupted = 1;
}

void Catch(int signal) {
    struct sigaction action = {};
    action.sa_handler = Note;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND; // the second one takes the default way out
    sigaction(signal, &action, nullptr);
}

} // namespace

void CatchInterrupt() {
    interrupted = 0;
    Catch(SIGINT);
    Catch(SIGTERM);
}

bool Interrupted() {
    return interrupted != 0;
}
