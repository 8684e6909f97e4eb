// The GUI toolkit as the programmer uses it: one window of numbered controls.
// Implemented once per toolkit (gtk, win32) and once headless for the tests.
// Texts are UTF-8.
#pragma once

#include <string>

enum class ControlKind {
    Label,
    EditCombo,   // combo box with an editable text field
    ChoiceCombo, // combo box, choice only
    Button,
    CheckBox,
    ProgressBar, // range 0..100
    List,        // one column of text lines, scroll bars as needed
};

struct GuiEvent {
    enum Type { None, Control, Close, Other };
    Type type = None;
    int control = -1; // the control's number for Control events
};

// Takes the locale from the environment and starts the toolkit; false when it cannot start.
bool GuiStart(int* argc, char*** argv);
void GuiShutdown();

// The main window: fixed client size, centred, minimise and close boxes, not resizable.
void GuiOpenWindow(const std::string& title, int width, int height);
void GuiCreateControl(int id, ControlKind kind, int x, int y, int width, int height,
                      const std::string& text);
void GuiSetTooltip(int id, const std::string& text);

// Items of the combo boxes and the list.
void GuiAddItem(int id, const std::string& text);
void GuiInsertItem(int id, int position, const std::string& text);
void GuiRemoveItem(int id, int position);
void GuiClearItems(int id);
int GuiCountItems(int id);
std::string GuiItemText(int id, int position);

// State: the selected index of a combo box (-1 none), the check box (1 or 0), the bar's value.
// Setting the bar's value shows it on screen at once.
int GuiGetState(int id);
void GuiSetState(int id, int value);

// Text of a label, a button, a check box or the text field of the editable combo box.
std::string GuiGetText(int id);
void GuiSetText(int id, const std::string& text);

std::string GuiGetTitle();
void GuiSetTitle(const std::string& title);

// Blocks until a control event or the close request arrives.
GuiEvent GuiWaitEvent();
// Takes one pending event off the queue without waiting and discards it; events that
// repaint the window are carried out. Returns false when nothing was pending.
bool GuiTakePendingEvent();

void GuiMessageBox(const std::string& title, const std::string& text);
// filter: pairs of name and patterns separated by "|", patterns by ";".
// Returns the chosen file's full path, or "" when cancelled.
std::string GuiOpenFileDialog(const std::string& title, const std::string& initialFile,
                              const std::string& filter, int initialFilter);
