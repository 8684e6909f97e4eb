#include "interrupt.h"

#include <csignal>

namespace {

void Note(int) {
    NoteInterrupt();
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
    ForgetInterrupt();
    Catch(SIGINT);
    Catch(SIGTERM);
}
