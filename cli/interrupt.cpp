#include "interrupt.h"

#include <atomic>

namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<int> noted{0};
static_assert(std::atomic<int>::is_always_lock_free);

} // namespace

bool Interrupted() {
    return noted != 0;
}

int InterruptSignal() {
    return noted;
}

bool NoteInterrupt(int signal) {
    int none = 0;
    return noted.compare_exchange_strong(none, signal);
}

void ForgetInterrupt() {
    noted = 0;
}
