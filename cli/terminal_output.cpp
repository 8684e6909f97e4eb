// The job's output on a terminal: log lines on the standard output, failures and the message on
// the standard error, and the progress bar on the standard error when that is a terminal.
#include "terminal_output.h"

#include "console.h"
#include "job_output.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int BarCells = 40;

bool quietRun = false;
int shownPercent = -1; // the bar's value on the screen; -1: no bar on the line

// Ends the bar's line, so that the next text starts on a line of its own.
void CloseBar() {
    if (shownPercent >= 0) {
        ConsoleWrite(Stream::Err, "\n");
        shownPercent = -1;
    }
}

void Put(Stream stream, const std::string& text) {
    CloseBar();
    ConsoleWrite(stream, text + "\n");
}

} // namespace

void SetTerminalQuiet(bool quiet) {
    quietRun = quiet;
}

void FinishTerminalLine() {
    CloseBar();
}

void TellLine(const std::string& text) {
    if (!quietRun) {
        Put(Stream::Out, text);
    }
}

void NoteLine(const std::string& text) {
    if (!quietRun) {
        Put(Stream::Err, text);
    }
}

void ProblemLine(const std::string& text) {
    Put(Stream::Err, text);
}

void JobOutputBegin() {
    CloseBar();
}

void JobOutputLine(const std::string& text, JobLine kind) {
    if (kind == JobLine::Failure) {
        ProblemLine(text);
    } else {
        TellLine(text);
    }
}

void JobOutputDrain() {}

void JobOutputProgress(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (quietRun || percent == shownPercent || !ConsoleIsTerminal(Stream::Err)) {
        return;
    }
    const int filled = percent * BarCells / 100;
    char number[8];
    std::snprintf(number, sizeof number, "%3d%%", percent);
    ConsoleWrite(Stream::Err, "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                                  std::string(static_cast<std::size_t>(BarCells - filled), '-') +
                                  "] " + number);
    shownPercent = percent;
}

void JobOutputMessage(const std::string& text) {
    ProblemLine(text);
}

void JobOutputPathTaken(const std::string&) {}
