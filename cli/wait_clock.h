// Time as --wait needs it. Tests link a clock of their own that needs no real time.
#pragma once

#include <cstdint>

// Milliseconds of a clock that only ever goes forward.
std::int64_t MonotonicMilliseconds();
void PauseMilliseconds(int milliseconds);
