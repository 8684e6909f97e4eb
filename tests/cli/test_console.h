// The terminal as the cli suite sees it: both streams kept as text, the standard error a
// terminal or not as the test says.
#pragma once

#include <string>

namespace console {

void Reset(bool errorIsTerminal = false);
const std::string& Out();
const std::string& Err();

} // namespace console
