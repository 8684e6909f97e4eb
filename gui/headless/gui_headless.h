// The headless GUI layer: keeps the window's state in memory, records what a person would
// see (message boxes, dialogs, progress values) and replays scripted events and dialog answers.
#pragma once

#include "gui.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace headless {

struct Control {
    ControlKind kind = ControlKind::Label;
    int x = 0, y = 0, width = 0, height = 0;
    std::string text;
    std::string tooltip;
    std::vector<std::string> items;
    int state = 0; // selected index (-1 none), check state or bar value
};

struct Window {
    bool open = false;
    std::string title;
    int width = 0, height = 0;
};

struct MessageBox {
    std::string title;
    std::string text;
};

struct DialogCall {
    std::string title;
    std::string initialFile;
    std::string filter;
    int initialFilter = 0;
};

void Reset();
void SetStartFails(bool fails);

// Two queues, as a real toolkit has them: events already pending (taken by a drain or by the
// next wait) and the script of what the person does next (taken only by waits, once nothing is
// pending). A wait with both empty gives the close request, so a test never hangs.
void PostPendingEvent(GuiEvent event);
void ScriptEvent(GuiEvent event);
void ScriptClick(int control);
void ScriptClose();
void ScriptDialogAnswer(const std::string& path); // "" cancels the dialog
// Called after every item added to a control, e.g. to post events while a job runs.
void OnItemAdded(std::function<void(int id, const std::string& text)> hook);

bool Started();
bool ShutDown();
const Window& MainWindow();
bool HasControl(int id);
const Control& ControlOf(int id);
std::vector<int> ControlsInCreationOrder();
const std::vector<MessageBox>& MessageBoxes();
const std::vector<DialogCall>& DialogCalls();
const std::vector<int>& ProgressValues(); // every value set on the progress bar, in order
int DiscardedEvents();

} // namespace headless
