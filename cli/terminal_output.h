// The terminal's side of a job and of tarvik-cli's own lines: what goes to the standard output,
// what to the standard error, and the progress bar.
#pragma once

#include <string>

// quiet: nothing on the standard output and no progress bar; failures are still told.
void SetTerminalQuiet(bool quiet);

// Ends a progress bar's line, if one is drawn.
void FinishTerminalLine();

// A result or a step: the standard output, unless quiet.
void TellLine(const std::string& text);
// About the run itself, such as what --wait waits for: the standard error, unless quiet.
void NoteLine(const std::string& text);
// A failure: the standard error, always.
void ProblemLine(const std::string& text);
