// The terminal's side of a job and of tarvik-cli's own lines: what goes to the standard output,
// what to the standard error, and the progress bar. Safe to call from the threads of --all.
#pragma once

#include <string>
#include <vector>

// quiet: nothing on the standard output and no progress bar; failures are still told.
void SetTerminalQuiet(bool quiet);

// A result or a step: the standard output, unless quiet.
void TellLine(const std::string& text);
// About the run itself, such as what --wait waits for: the standard error, unless quiet.
void NoteLine(const std::string& text);
// A failure: the standard error, always.
void ProblemLine(const std::string& text);

// True when a write to the standard output or error failed since the start or the last call;
// then tells it on the standard error, if that can still be written.
bool TellWriteFailures();

// Several boards at once, by their places ("001:004"): every line of a board's job gets the
// board's place in front, and on a terminal one progress line shows them all.
void BeginBoards(const std::vector<std::string>& places);
void EndBoards();
// On a job's thread: what the job shows from now on is the board's.
void OutputForBoard(int board);
// The board's job has ended: its progress is no longer waited for.
void BoardEnded(int board);
// The first failure line of the board's job (why it did not get further), "" for none.
std::string BoardFailureLine(int board);
