#include "interrupt.h"

#include <atomic>

namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

} // namespace

bool Interrupted() {
    return interrupted;
}

void NoteInterrupt() {
    interrupted = true;
}

void ForgetInterrupt() {
    interrupted = false;
}
