#include "test_clock.h"

#include "wait_clock.h"

namespace {

std::int64_t now = 0;
int pauses = 0;
std::function<void(int)> onPause;

} // namespace

namespace fakeclock {

void Reset() {
    now = 0;
    pauses = 0;
    onPause = nullptr;
}

void OnPause(std::function<void(int)> action) {
    onPause = std::move(action);
}

int Pauses() {
    return pauses;
}

std::int64_t Now() {
    return now;
}

} // namespace fakeclock

std::int64_t MonotonicMilliseconds() {
    return now;
}

void PauseMilliseconds(int milliseconds) {
    now += milliseconds;
    ++pauses;
    if (onPause) {
        onPause(pauses);
    }
}
