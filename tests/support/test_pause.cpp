#include "test_pause.h"

#include "dfu_pause.h"

namespace {
std::vector<int> pauses;
std::int64_t now = 0;
} // namespace

void DfuPause(int milliseconds) {
    pauses.push_back(milliseconds);
    now += milliseconds;
}
std::int64_t DfuMonotonicMs() {
    return now;
}
const std::vector<int>& PausesTaken() {
    return pauses;
}
void ResetPauses() {
    pauses.clear();
    now = 0;
}
void AdvanceClock(std::int64_t milliseconds) {
    now += milliseconds;
}
