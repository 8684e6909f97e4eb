// The exit statuses of tarvik-cli, for scripts; the man page lists the same.
#pragma once

enum ExitStatus : int {
    ExitSuccess = 0,
    ExitBootloaderFailure = 1, // opening, identifying, erasing, writing, reading or starting failed
    ExitUsage = 2,             // the command line is not understood
    ExitFileProblem = 3,       // the file is missing, unreadable, too large for the memory, or
                               // cannot be written
    ExitNotFound = 4,          // no bootloader of the chosen chip on the bus (also after --wait)
    ExitMismatch = 5,          // the read-back differs from the image
    ExitOutputFailure = 1,     // a write to the standard output or error failed
};

// Stopped by a signal: 128 + its number, as shells report a program that a signal ended (130
// for Ctrl-C), so that a script stops too.
constexpr int ExitSignalBase = 128;
constexpr int ExitStoppedBy(int signal) {
    return ExitSignalBase + signal;
}
