// tarvik-cli from its arguments (after the program's name) to its exit status.
#pragma once

#include <string>
#include <vector>

int RunCli(const std::vector<std::string>& arguments);
