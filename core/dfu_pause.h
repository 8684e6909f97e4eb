// Time as the library meets it: the erase waits between busy answers, and the opening watches
// how long the bootloader takes to come to its idle state. Tests link a pause that only counts
// and a clock that moves only when they move it.
#pragma once

#include <cstdint>

void DfuPause(int milliseconds);
std::int64_t DfuMonotonicMs(); // milliseconds on a clock that never goes back
