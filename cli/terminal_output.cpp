// The job's output on a terminal: log lines on the standard output, failures and the message on
// the standard error, and the progress bar on the standard error when that is a terminal.
// One lock keeps every line whole and the bar in one piece when several jobs run at once.
#include "terminal_output.h"

#include "console.h"
#include "interrupt.h"
#include "job_output.h"
#include "texts.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace {

constexpr int BarCells = 40;
constexpr int NoBoard = -1;

struct Board {
    std::string place;
    int percent = 0;
    bool ended = false;
    std::string failureLine;
};

std::mutex lock;
bool quietRun = false;
bool writeFailed[2] = {false, false};
std::vector<Board> boards; // several boards at once; empty for one job
std::string shownBar;      // the bar's text on the screen; empty: no bar on the line

thread_local int currentBoard = NoBoard;

bool& FailedOf(Stream stream) {
    return writeFailed[stream == Stream::Out ? 0 : 1];
}

void Write(Stream stream, const std::string& text) {
    if (!ConsoleWrite(stream, text)) {
        FailedOf(stream) = true;
    }
}

// Takes the bar off its line, so that the next text starts on a line of its own: one job's bar
// stays on the screen as it ended, the bar of several boards is blanked out.
void CloseBar() {
    if (shownBar.empty()) {
        return;
    }
    Write(Stream::Err,
          boards.empty() ? std::string("\n") : "\r" + std::string(shownBar.size() - 1, ' ') + "\r");
    shownBar.clear();
}

void Put(Stream stream, const std::string& text) {
    CloseBar();
    const bool ofBoard = currentBoard != NoBoard && !boards.empty();
    Write(stream, (ofBoard ? boards[currentBoard].place + "  " : std::string()) + text + "\n");
}

void ShowBar(std::string text) {
    if (text != shownBar) {
        Write(Stream::Err, text);
        shownBar = std::move(text);
    }
}

std::string BarOf(int percent) {
    const int filled = percent * BarCells / 100;
    char number[8];
    std::snprintf(number, sizeof number, "%3d%%", percent);
    return "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(BarCells - filled), '-') + "] " + number;
}

// The boards' progress on one line: the slowest running board's bar, and how many are done.
std::string BoardsBar() {
    int slowest = 100;
    int ended = 0;
    for (const Board& board : boards) {
        if (board.ended) {
            ++ended;
        } else {
            slowest = std::min(slowest, board.percent);
        }
    }
    return BarOf(slowest) + "  " +
           UserText(TextId::CliBoardsDone,
                    {{"done", std::to_string(ended)}, {"boards", std::to_string(boards.size())}});
}

void NoteFailure(const std::string& text) {
    if (currentBoard != NoBoard && currentBoard < static_cast<int>(boards.size()) &&
        boards[currentBoard].failureLine.empty()) {
        boards[currentBoard].failureLine = text;
    }
}

void Failure(const std::string& text) {
    const std::lock_guard<std::mutex> locked(lock);
    NoteFailure(text);
    Put(Stream::Err, text);
}

} // namespace

void SetTerminalQuiet(bool quiet) {
    const std::lock_guard<std::mutex> locked(lock);
    quietRun = quiet;
}

void TellLine(const std::string& text) {
    const std::lock_guard<std::mutex> locked(lock);
    if (!quietRun) {
        Put(Stream::Out, text);
    }
}

void NoteLine(const std::string& text) {
    const std::lock_guard<std::mutex> locked(lock);
    if (!quietRun) {
        Put(Stream::Err, text);
    }
}

void ProblemLine(const std::string& text) {
    const std::lock_guard<std::mutex> locked(lock);
    Put(Stream::Err, text);
}

bool TellWriteFailures() {
    const std::lock_guard<std::mutex> locked(lock);
    CloseBar();
    for (const Stream stream : {Stream::Out, Stream::Err}) {
        if (FailedOf(stream)) {
            ConsoleWrite(Stream::Err,
                         UserText(stream == Stream::Out ? TextId::CliOutputFailed
                                                        : TextId::CliErrorOutputFailed) +
                             "\n");
        }
    }
    const bool failed = FailedOf(Stream::Out) || FailedOf(Stream::Err);
    FailedOf(Stream::Out) = FailedOf(Stream::Err) = false;
    return failed;
}

void BeginBoards(const std::vector<std::string>& places) {
    const std::lock_guard<std::mutex> locked(lock);
    CloseBar();
    boards.clear();
    for (const std::string& place : places) {
        boards.push_back(Board{place, 0, false, ""});
    }
}

void EndBoards() {
    const std::lock_guard<std::mutex> locked(lock);
    CloseBar();
    boards.clear();
}

void OutputForBoard(int board) {
    currentBoard = board;
}

void BoardEnded(int board) {
    const std::lock_guard<std::mutex> locked(lock);
    boards.at(static_cast<std::size_t>(board)).ended = true;
}

std::string BoardFailureLine(int board) {
    const std::lock_guard<std::mutex> locked(lock);
    return boards.at(static_cast<std::size_t>(board)).failureLine;
}

void JobOutputBegin() {
    const std::lock_guard<std::mutex> locked(lock);
    CloseBar();
}

void JobOutputLine(const std::string& text, JobLine kind) {
    if (kind == JobLine::Failure) {
        Failure(text);
    } else {
        TellLine(text);
    }
}

void JobOutputDrain() {}

void JobOutputProgress(int percent) {
    percent = std::clamp(percent, 0, 100);
    const std::lock_guard<std::mutex> locked(lock);
    if (quietRun || !ConsoleIsTerminal(Stream::Err)) {
        return;
    }
    if (currentBoard == NoBoard || boards.empty()) {
        ShowBar(BarOf(percent));
        return;
    }
    boards[currentBoard].percent = percent;
    ShowBar(BoardsBar());
}

void JobOutputMessage(const std::string& text) {
    Failure(text);
}

void JobOutputPathTaken(const std::string&) {}

bool JobOutputStopAsked() {
    return Interrupted();
}
