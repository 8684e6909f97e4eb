// What the POSIX file layer needs beyond files.h: where the system does not name the running
// program (no /proc/self/exe), ExecutablePath finds it from the name it was started by.
#pragma once

#include <string>

// Keeps the name the program was started by (argv[0], may be null), the directory it started in
// and PATH for ExecutablePath. Called once at start-up, before the current directory changes.
void RememberStartName(const char* name);

// The file a shell ran for the start name, with every symbolic link resolved: a name with a
// slash is taken against the start directory, a bare name is looked up in each directory of
// the search path (colon-separated; an empty entry is the start directory; null when PATH is
// unset: none). "" when no runnable file fits.
std::string ProgramOfStartName(const std::string& name, const std::string& startDirectory,
                               const char* searchPath);
