#include "gui_headless.h"

#include <deque>
#include <stdexcept>

namespace headless {
namespace {

struct State {
    bool startFails = false;
    bool started = false;
    bool shutDown = false;
    Window window;
    std::map<int, Control> controls;
    std::vector<int> creationOrder;
    std::deque<GuiEvent> pending;
    std::deque<GuiEvent> script;
    std::deque<std::string> dialogAnswers;
    std::function<void(int, const std::string&)> itemHook;
    std::vector<MessageBox> messageBoxes;
    std::vector<DialogCall> dialogCalls;
    std::vector<int> progressValues;
    int discarded = 0;
};

State& state() {
    static State instance;
    return instance;
}

Control& Find(int id) {
    auto it = state().controls.find(id);
    if (it == state().controls.end()) {
        throw std::logic_error("no control " + std::to_string(id));
    }
    return it->second;
}

bool IsCombo(const Control& c) {
    return c.kind == ControlKind::EditCombo || c.kind == ControlKind::ChoiceCombo;
}

void Select(Control& c, int index) {
    c.state = (index >= 0 && index < static_cast<int>(c.items.size())) ? index : -1;
    if (c.kind == ControlKind::EditCombo && c.state >= 0) {
        c.text = c.items[c.state];
    }
}

} // namespace

void Reset() {
    state() = State{};
}
void SetStartFails(bool fails) {
    state().startFails = fails;
}
void PostPendingEvent(GuiEvent event) {
    state().pending.push_back(event);
}
void ScriptEvent(GuiEvent event) {
    state().script.push_back(event);
}
void ScriptClick(int control) {
    ScriptEvent(GuiEvent{GuiEvent::Control, control});
}
void ScriptClose() {
    ScriptEvent(GuiEvent{GuiEvent::Close, -1});
}
void ScriptDialogAnswer(const std::string& path) {
    state().dialogAnswers.push_back(path);
}
void OnItemAdded(std::function<void(int, const std::string&)> hook) {
    state().itemHook = std::move(hook);
}

bool Started() {
    return state().started;
}
bool ShutDown() {
    return state().shutDown;
}
const Window& MainWindow() {
    return state().window;
}
bool HasControl(int id) {
    return state().controls.count(id) != 0;
}
const Control& ControlOf(int id) {
    return Find(id);
}
std::vector<int> ControlsInCreationOrder() {
    return state().creationOrder;
}
const std::vector<MessageBox>& MessageBoxes() {
    return state().messageBoxes;
}
const std::vector<DialogCall>& DialogCalls() {
    return state().dialogCalls;
}
const std::vector<int>& ProgressValues() {
    return state().progressValues;
}
int DiscardedEvents() {
    return state().discarded;
}

} // namespace headless

using headless::Control;
using headless::Find;

bool GuiStart(int*, char***) {
    headless::state().started = !headless::state().startFails;
    return headless::state().started;
}

void GuiShutdown() {
    headless::state().shutDown = true;
}

void GuiOpenWindow(const std::string& title, int width, int height) {
    headless::state().window = headless::Window{true, title, width, height};
}

void GuiCreateControl(int id, ControlKind kind, int x, int y, int width, int height,
                      const std::string& text) {
    Control c;
    c.kind = kind;
    c.x = x;
    c.y = y;
    c.width = width;
    c.height = height;
    c.text = text;
    c.state = (kind == ControlKind::EditCombo || kind == ControlKind::ChoiceCombo) ? -1 : 0;
    headless::state().controls[id] = c;
    headless::state().creationOrder.push_back(id);
}

void GuiSetTooltip(int id, const std::string& text) {
    Find(id).tooltip = text;
}

void GuiAddItem(int id, const std::string& text) {
    Control& c = Find(id);
    c.items.push_back(text);
    if (headless::state().itemHook) {
        headless::state().itemHook(id, text);
    }
}

void GuiInsertItem(int id, int position, const std::string& text) {
    Control& c = Find(id);
    position = std::max(0, std::min(position, static_cast<int>(c.items.size())));
    c.items.insert(c.items.begin() + position, text);
    if (headless::IsCombo(c) && c.state >= position) {
        ++c.state; // the selection stays on its item
    }
}

void GuiRemoveItem(int id, int position) {
    Control& c = Find(id);
    if (position < 0 || position >= static_cast<int>(c.items.size())) {
        return;
    }
    c.items.erase(c.items.begin() + position);
    if (headless::IsCombo(c)) {
        if (c.state == position) {
            c.state = -1;
        } else if (c.state > position) {
            --c.state;
        }
    }
}

void GuiClearItems(int id) {
    Control& c = Find(id);
    c.items.clear();
    if (headless::IsCombo(c)) {
        c.state = -1;
    }
}

int GuiCountItems(int id) {
    return static_cast<int>(Find(id).items.size());
}

std::string GuiItemText(int id, int position) {
    const Control& c = Find(id);
    if (position < 0 || position >= static_cast<int>(c.items.size())) {
        return "";
    }
    return c.items[position];
}

int GuiGetState(int id) {
    return Find(id).state;
}

void GuiSetState(int id, int value) {
    Control& c = Find(id);
    switch (c.kind) {
    case ControlKind::EditCombo:
    case ControlKind::ChoiceCombo:
        headless::Select(c, value);
        break;
    case ControlKind::CheckBox:
        c.state = value != 0 ? 1 : 0;
        break;
    case ControlKind::ProgressBar:
        c.state = std::max(0, std::min(value, 100));
        headless::state().progressValues.push_back(c.state);
        break;
    default:
        c.state = value;
        break;
    }
}

std::string GuiGetText(int id) {
    return Find(id).text;
}

void GuiSetText(int id, const std::string& text) {
    Control& c = Find(id);
    c.text = text;
    if (c.kind == ControlKind::EditCombo) {
        c.state = -1;
    }
}

std::string GuiGetTitle() {
    return headless::state().window.title;
}
void GuiSetTitle(const std::string& title) {
    headless::state().window.title = title;
}

GuiEvent GuiWaitEvent() {
    auto& s = headless::state();
    std::deque<GuiEvent>& from = s.pending.empty() ? s.script : s.pending;
    if (from.empty()) {
        return GuiEvent{GuiEvent::Close, -1};
    }
    GuiEvent event = from.front();
    from.pop_front();
    return event;
}

bool GuiTakePendingEvent() {
    auto& s = headless::state();
    if (s.pending.empty()) {
        return false;
    }
    s.pending.pop_front();
    ++s.discarded;
    return true;
}

void GuiMessageBox(const std::string& title, const std::string& text) {
    headless::state().messageBoxes.push_back(headless::MessageBox{title, text});
}

std::string GuiOpenFileDialog(const std::string& title, const std::string& initialFile,
                              const std::string& filter, int initialFilter) {
    auto& s = headless::state();
    s.dialogCalls.push_back(headless::DialogCall{title, initialFile, filter, initialFilter});
    if (s.dialogAnswers.empty()) {
        return "";
    }
    std::string answer = s.dialogAnswers.front();
    s.dialogAnswers.pop_front();
    return answer;
}
