// The path field's list of recent firmware files.
#pragma once

#include <string>

// Puts `path` at the top of the list, once, and shows it in the field.
void AddPathToHistory(const std::string& path);
