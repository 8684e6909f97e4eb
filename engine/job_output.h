// How a job shows itself: the engine calls these, and each front end links its own — the window
// (its log list, progress bar, message box and path history) or the terminal.
#pragma once

#include <string>

enum class JobLine {
    Step,    // what was done or found
    Failure, // why the job did not get further, or what the read-back found
};

// A job starts: nothing of the last one is shown any more.
void JobOutputBegin();
void JobOutputLine(const std::string& text, JobLine kind);
// A point after a line where a front end may catch up with what waited while the job blocked
// it: the window takes its pending events.
void JobOutputDrain();
// The memory written or read so far, 0 to 100; the library's progress callback.
void JobOutputProgress(int percent);
// The one message of a job: the firmware file cannot be used at all.
void JobOutputMessage(const std::string& text);
// A write job reached the chip with the file at `path`.
void JobOutputPathTaken(const std::string& path);
// True once the user asked the job to stop (on the terminal: a signal). Asked on the job's
// thread between two transfers; the job then closes its bootloader and says what the chip is
// left with.
bool JobOutputStopAsked();
