// The terminal as the cli suite sees it: both streams kept as text, the standard error a
// terminal or not as the test says, and a stream that refuses every write (a full disk) when
// the test says so.
#pragma once

#include <string>

namespace console {

void Reset(bool errorIsTerminal = false);
const std::string& Out();
const std::string& Err();
// From now on, writes to the standard output (or the standard error) fail and keep nothing.
void FailOut();
void FailErr();

} // namespace console
