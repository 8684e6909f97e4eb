// A clock for --wait that moves only when the program pauses, so no test waits for real time.
#pragma once

#include <cstdint>
#include <functional>

namespace fakeclock {

// Time 0, no pauses, nothing to do on a pause.
void Reset();
// Called after each pause with the number of pauses so far (from 1).
void OnPause(std::function<void(int pauses)> action);
int Pauses();
std::int64_t Now();

} // namespace fakeclock
