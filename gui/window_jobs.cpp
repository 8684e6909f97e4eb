// The window's side of a job: its lines go into LogList, its progress into ProgressBar, its
// message into a message box and its file into the path history.
#include "window_jobs.h"

#include "controls.h"
#include "gui.h"
#include "job_output.h"
#include "path_history.h"

namespace {

// The events that piled up while the job blocked the loop: taking them lets the window
// repaint, and dropping them keeps clicks made during a job from doing anything.
void DrainPendingEvents() {
    while (GuiTakePendingEvent()) {
    }
}

} // namespace

void RunJob(JobKind kind, int verify, const std::string& path) {
    JobRequest request;
    request.kind = kind;
    request.chip = GuiGetState(ChipCombo);
    request.verify = verify;
    request.path = path;
    PerformJob(request);
}

void JobOutputBegin() {
    GuiClearItems(LogList);
    GuiSetState(ProgressBar, 0);
}

void JobOutputLine(const std::string& text, JobLine) {
    GuiAddItem(LogList, text);
}

void JobOutputDrain() {
    DrainPendingEvents();
}

void JobOutputProgress(int percent) {
    // Each change repaints the bar at once, so an unchanged value is not set again: a long
    // write then costs at most one repaint per percent.
    if (GuiGetState(ProgressBar) != percent) {
        GuiSetState(ProgressBar, percent);
    }
}

void JobOutputMessage(const std::string& text) {
    GuiMessageBox(AppTitle, text);
}

void JobOutputPathTaken(const std::string& path) {
    AddPathToHistory(path);
}

// A job in the window runs to its end: clicks and the close box wait for it.
bool JobOutputStopAsked() {
    return false;
}
