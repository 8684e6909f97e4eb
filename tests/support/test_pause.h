// Time as the tests link it: the erase pause counted, never slept, and a clock that moves only
// by the pauses and by what a test adds (for instance the 20 s of each transfer that times out).
#pragma once

#include <cstdint>
#include <vector>

const std::vector<int>& PausesTaken(); // milliseconds of each pause since the last reset
void ResetPauses();                    // and the clock back to 0
void AdvanceClock(std::int64_t milliseconds);
