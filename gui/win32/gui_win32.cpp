// The GUI layer on Win32 with Common Controls 6: one window whose controls sit at fixed pixel
// positions, the program's own event queue fed by the window procedure, and a drain that lets
// the window repaint during a job while dropping what the person did.
#include "gui.h"
#include "win32_text.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <clocale>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

struct Control {
    ControlKind kind = ControlKind::Label;
    HWND window = nullptr;
    int widestItem = 0; // the List's horizontal scroll range, in pixels
};

struct Gui {
    HWND window = nullptr;
    HWND tooltips = nullptr;
    HFONT font = nullptr;
    std::map<int, Control> controls;
    std::deque<GuiEvent> events; // control events and close requests not yet taken
    int quiet = 0;               // > 0 while the program itself changes a control
};

Gui gui;

constexpr const wchar_t* WindowClass = L"TarvikMainWindow";
constexpr DWORD WindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// Control numbers start at 0; Win32 gives 1 and 2 to IDOK and IDCANCEL, which the dialog
// keys (Enter, Esc) send, so the window numbers its controls from here.
constexpr int FirstControlId = 100;
// Room for the drop-down part of a combo box below its visible height.
constexpr int DropDownHeight = 300;
constexpr int VisibleItems = 16; // of an open combo box, before it scrolls

// What the program changes is not a control event: only the person's doing is.
struct Quiet {
    Quiet() { ++gui.quiet; }
    ~Quiet() { --gui.quiet; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;
};

Control* Find(int id) {
    auto it = gui.controls.find(id);
    return it == gui.controls.end() ? nullptr : &it->second;
}

bool IsCombo(const Control& c) {
    return c.kind == ControlKind::EditCombo || c.kind == ControlKind::ChoiceCombo;
}

LRESULT Send(const Control& c, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendMessageW(c.window, message, wParam, lParam);
}

std::string WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return Utf8(text);
}

// The layout was drawn for an 8-point interface font; the desktop's message font (Segoe UI on
// current Windows) at that size fits every text into its control.
HFONT LayoutFont() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    LOGFONTW font{};
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        font = metrics.lfMessageFont;
    } else {
        lstrcpynW(font.lfFaceName, L"MS Shell Dlg 2", LF_FACESIZE);
    }
    HDC screen = GetDC(nullptr);
    font.lfHeight = -MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    font.lfWidth = 0;
    return CreateFontIndirectW(&font);
}

int TextWidth(HWND window, const std::wstring& text) {
    HDC dc = GetDC(window);
    HGDIOBJ previous = SelectObject(dc, gui.font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
    return size.cx;
}

int WindowHeight(HWND window) {
    RECT box{};
    GetWindowRect(window, &box);
    return box.bottom - box.top;
}

// A combo box is as high as its font makes its selection field, and the field's height is
// what can be set. What the box reports for the field is only a first guess: Wine reports
// more than it was given. So each round sets the field, measures the closed box again and
// corrects the value last set by what the box is still off.
void FitComboHeight(const Control& c, int height) {
    constexpr int Rounds = 4; // one suffices on Windows, two on Wine
    LRESULT field = Send(c, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1));
    if (field == CB_ERR) {
        return;
    }
    for (int round = 0; round < Rounds; ++round) {
        const int difference = height - WindowHeight(c.window);
        if (difference == 0 || field + difference <= 0) {
            return;
        }
        field += difference;
        if (Send(c, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field) == CB_ERR) {
            return;
        }
    }
}

// The List widens its horizontal scroll range to its widest line.
void WidenList(Control& c, const std::wstring& line) {
    const int width = TextWidth(c.window, line) + 2 * GetSystemMetrics(SM_CXEDGE);
    if (width > c.widestItem) {
        c.widestItem = width;
        Send(c, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(width));
    }
}

struct Kind {
    const wchar_t* className;
    DWORD style;
    DWORD extendedStyle;
};

Kind KindOf(ControlKind kind) {
    switch (kind) {
    case ControlKind::Label:
        return {L"STATIC", SS_LEFT | SS_NOPREFIX, 0};
    case ControlKind::EditCombo:
        return {WC_COMBOBOXW, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, 0};
    case ControlKind::ChoiceCombo:
        return {WC_COMBOBOXW, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0};
    case ControlKind::Button:
        return {L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0};
    case ControlKind::CheckBox:
        return {L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, 0};
    case ControlKind::ProgressBar:
        return {PROGRESS_CLASSW, 0, 0};
    case ControlKind::List:
        return {L"LISTBOX", LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP,
                WS_EX_CLIENTEDGE};
    }
    return {L"STATIC", 0, 0};
}

// Notifications that are a person's doing on a control.
bool IsControlEvent(ControlKind kind, WORD code) {
    switch (kind) {
    case ControlKind::Button:
    case ControlKind::CheckBox:
        return code == BN_CLICKED;
    case ControlKind::EditCombo:
        return code == CBN_SELCHANGE || code == CBN_EDITCHANGE;
    case ControlKind::ChoiceCombo:
        return code == CBN_SELCHANGE;
    default:
        return false;
    }
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: {
        const int id = LOWORD(wParam) - FirstControlId;
        const Control* c = Find(id);
        if (c != nullptr && lParam != 0 && gui.quiet == 0 &&
            IsControlEvent(c->kind, HIWORD(wParam))) {
            gui.events.push_back(GuiEvent{GuiEvent::Control, id});
        }
        return 0;
    }
    case WM_CLOSE:
        // The window stays: the program decides when it ends.
        gui.events.push_back(GuiEvent{GuiEvent::Close, -1});
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// What the person does: keys, the mouse on the controls and on the frame (close box, system
// menu, moving), and the commands these lead to. The drain drops all of it; painting, timers
// and the window's own bookkeeping go on.
bool IsInput(const MSG& message) {
    const UINT m = message.message;
    return (m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) ||
           (m >= WM_NCMOUSEMOVE && m <= WM_NCXBUTTONDBLCLK) || m == WM_NCMOUSEHOVER ||
           m == WM_NCMOUSELEAVE || m == WM_MOUSEHOVER || m == WM_MOUSELEAVE || m == WM_SYSCOMMAND ||
           m == WM_CLOSE || m == WM_COMMAND;
}

} // namespace

bool GuiStart(int* /*argc*/, char*** /*argv*/) {
    std::setlocale(LC_ALL, "");
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES;
    InitCommonControlsEx(&controls);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = WindowClass;
    return RegisterClassExW(&windowClass) != 0;
}

void GuiShutdown() {
    if (gui.window != nullptr) {
        DestroyWindow(gui.window); // its controls and the tooltips go with it
    }
    if (gui.font != nullptr) {
        DeleteObject(gui.font);
    }
    gui = Gui{};
    UnregisterClassW(WindowClass, GetModuleHandleW(nullptr));
}

void GuiOpenWindow(const std::string& title, int width, int height) {
    RECT frame{0, 0, width, height};
    AdjustWindowRectEx(&frame, WindowStyle, FALSE, 0);
    const int frameWidth = frame.right - frame.left;
    const int frameHeight = frame.bottom - frame.top;
    RECT desktop{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &desktop, 0);
    const int x = desktop.left + (desktop.right - desktop.left - frameWidth) / 2;
    const int y = desktop.top + (desktop.bottom - desktop.top - frameHeight) / 2;

    gui.font = LayoutFont();
    gui.window =
        CreateWindowExW(0, WindowClass, Utf16(title).c_str(), WindowStyle | WS_CLIPCHILDREN,
                        std::max(x, 0), std::max(y, 0), frameWidth, frameHeight, nullptr, nullptr,
                        GetModuleHandleW(nullptr), nullptr);
    if (gui.window == nullptr) {
        return;
    }
    gui.tooltips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                   WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, gui.window, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    ShowWindow(gui.window, SW_SHOWNORMAL);
    UpdateWindow(gui.window);
}

void GuiCreateControl(int id, ControlKind kind, int x, int y, int width, int height,
                      const std::string& text) {
    if (gui.window == nullptr) {
        return;
    }
    const Kind k = KindOf(kind);
    Control c;
    c.kind = kind;
    // The height given to a combo box includes its drop-down list.
    const int createdHeight = IsCombo(c) ? height + DropDownHeight : height;
    c.window = CreateWindowExW(k.extendedStyle, k.className, Utf16(text).c_str(),
                               WS_CHILD | WS_VISIBLE | k.style, x, y, width, createdHeight,
                               gui.window, reinterpret_cast<HMENU>(INT_PTR{FirstControlId + id}),
                               GetModuleHandleW(nullptr), nullptr);
    if (c.window == nullptr) {
        return;
    }
    Quiet quiet;
    Send(c, WM_SETFONT, reinterpret_cast<WPARAM>(gui.font), FALSE);
    if (IsCombo(c)) {
        FitComboHeight(c, height);
        Send(c, CB_SETMINVISIBLE, VisibleItems);
    } else if (kind == ControlKind::ProgressBar) {
        Send(c, PBM_SETRANGE32, 0, 100);
    }
    gui.controls[id] = c;
}

void GuiSetTooltip(int id, const std::string& text) {
    const Control* c = Find(id);
    if (c == nullptr || gui.tooltips == nullptr) {
        return;
    }
    std::wstring tip = Utf16(text);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = gui.window;
    tool.uId = reinterpret_cast<UINT_PTR>(c->window);
    tool.lpszText = tip.data(); // the tooltip control keeps its own copy
    SendMessageW(gui.tooltips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void GuiAddItem(int id, const std::string& text) {
    Control* c = Find(id);
    if (c == nullptr) {
        return;
    }
    Quiet quiet;
    const std::wstring item = Utf16(text);
    const LPARAM itemText = reinterpret_cast<LPARAM>(item.c_str());
    if (IsCombo(*c)) {
        Send(*c, CB_ADDSTRING, 0, itemText);
    } else if (c->kind == ControlKind::List) {
        const LRESULT row = Send(*c, LB_ADDSTRING, 0, itemText);
        WidenList(*c, item);
        // A log is read at its end: keep the newest line in sight.
        if (row >= 0) {
            Send(*c, LB_SETTOPINDEX, static_cast<WPARAM>(row));
        }
    }
}

void GuiInsertItem(int id, int position, const std::string& text) {
    Control* c = Find(id);
    if (c == nullptr) {
        return;
    }
    Quiet quiet;
    const std::wstring item = Utf16(text);
    const LPARAM itemText = reinterpret_cast<LPARAM>(item.c_str());
    position = std::max(0, std::min(position, GuiCountItems(id)));
    if (IsCombo(*c)) {
        Send(*c, CB_INSERTSTRING, static_cast<WPARAM>(position), itemText);
    } else if (c->kind == ControlKind::List) {
        Send(*c, LB_INSERTSTRING, static_cast<WPARAM>(position), itemText);
        WidenList(*c, item);
    }
}

void GuiRemoveItem(int id, int position) {
    const Control* c = Find(id);
    if (c == nullptr || position < 0 || position >= GuiCountItems(id)) {
        return;
    }
    Quiet quiet;
    Send(*c, IsCombo(*c) ? CB_DELETESTRING : LB_DELETESTRING, static_cast<WPARAM>(position));
}

void GuiClearItems(int id) {
    Control* c = Find(id);
    if (c == nullptr) {
        return;
    }
    Quiet quiet;
    if (IsCombo(*c)) {
        Send(*c, CB_RESETCONTENT);
    } else if (c->kind == ControlKind::List) {
        Send(*c, LB_RESETCONTENT);
        c->widestItem = 0;
        Send(*c, LB_SETHORIZONTALEXTENT, 0);
    }
}

int GuiCountItems(int id) {
    const Control* c = Find(id);
    if (c == nullptr || !(IsCombo(*c) || c->kind == ControlKind::List)) {
        return 0;
    }
    const LRESULT count = Send(*c, IsCombo(*c) ? CB_GETCOUNT : LB_GETCOUNT);
    return count < 0 ? 0 : static_cast<int>(count);
}

std::string GuiItemText(int id, int position) {
    const Control* c = Find(id);
    if (c == nullptr || position < 0 || position >= GuiCountItems(id)) {
        return "";
    }
    const bool combo = IsCombo(*c);
    const LRESULT length =
        Send(*c, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, static_cast<WPARAM>(position));
    if (length < 0) {
        return "";
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied =
        Send(*c, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(position),
             reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied < 0 ? 0 : static_cast<std::size_t>(copied));
    return Utf8(text);
}

int GuiGetState(int id) {
    const Control* c = Find(id);
    if (c == nullptr) {
        return 0;
    }
    switch (c->kind) {
    case ControlKind::EditCombo:
    case ControlKind::ChoiceCombo:
        return static_cast<int>(Send(*c, CB_GETCURSEL)); // CB_ERR is -1: nothing selected
    case ControlKind::CheckBox:
        return Send(*c, BM_GETCHECK) == BST_CHECKED ? 1 : 0;
    case ControlKind::ProgressBar:
        return static_cast<int>(Send(*c, PBM_GETPOS));
    default:
        return 0;
    }
}

void GuiSetState(int id, int value) {
    const Control* c = Find(id);
    if (c == nullptr) {
        return;
    }
    Quiet quiet;
    switch (c->kind) {
    case ControlKind::EditCombo:
    case ControlKind::ChoiceCombo:
        // An index that names no entry leaves none selected.
        Send(*c, CB_SETCURSEL, static_cast<WPARAM>(value));
        break;
    case ControlKind::CheckBox:
        Send(*c, BM_SETCHECK, value != 0 ? BST_CHECKED : BST_UNCHECKED);
        break;
    case ControlKind::ProgressBar:
        value = std::max(0, std::min(value, 100));
        if (value != GuiGetState(id)) { // an unchanged value costs no repaint
            // With visual styles the bar glides towards a higher value over a second, but
            // jumps to a lower one; stepping back from one more shows the value at once.
            if (value < 100) {
                Send(*c, PBM_SETPOS, static_cast<WPARAM>(value + 1));
            } else {
                Send(*c, PBM_SETRANGE32, 0, 101);
                Send(*c, PBM_SETPOS, 101);
                Send(*c, PBM_SETRANGE32, 0, 100);
            }
            Send(*c, PBM_SETPOS, static_cast<WPARAM>(value));
            UpdateWindow(c->window);
        }
        break;
    default:
        break;
    }
}

std::string GuiGetText(int id) {
    const Control* c = Find(id);
    if (c == nullptr || c->kind == ControlKind::ProgressBar || c->kind == ControlKind::List ||
        c->kind == ControlKind::ChoiceCombo) {
        return "";
    }
    return WindowText(c->window);
}

void GuiSetText(int id, const std::string& text) {
    const Control* c = Find(id);
    if (c == nullptr || c->kind == ControlKind::ProgressBar || c->kind == ControlKind::List ||
        c->kind == ControlKind::ChoiceCombo) {
        return;
    }
    Quiet quiet;
    SetWindowTextW(c->window, Utf16(text).c_str());
}

std::string GuiGetTitle() {
    return gui.window != nullptr ? WindowText(gui.window) : "";
}

void GuiSetTitle(const std::string& title) {
    if (gui.window != nullptr) {
        SetWindowTextW(gui.window, Utf16(title).c_str());
    }
}

GuiEvent GuiWaitEvent() {
    if (gui.window == nullptr) {
        return GuiEvent{GuiEvent::Close, -1}; // no window, nothing will ever come
    }
    while (gui.events.empty()) {
        MSG message;
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            return GuiEvent{GuiEvent::Close, -1};
        }
        // Tab and the arrow keys move between the controls as in a dialog.
        if (!IsDialogMessageW(gui.window, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    const GuiEvent event = gui.events.front();
    gui.events.pop_front();
    return event;
}

bool GuiTakePendingEvent() {
    // A control event already reported is pending too, and dropped like the rest.
    if (!gui.events.empty()) {
        gui.events.pop_front();
        return true;
    }
    MSG message;
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // Messages sent by other programs are handled inside PeekMessage; what they reported
        // (a close request from the taskbar) is dropped as well.
        if (!gui.events.empty()) {
            gui.events.pop_front();
            return true;
        }
        return false;
    }
    if (!IsInput(message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return true;
}

void GuiMessageBox(const std::string& title, const std::string& text) {
    // Without the window (the start-up failure) the box must come to the front by itself.
    MessageBoxW(gui.window, Utf16(text).c_str(), Utf16(title).c_str(),
                MB_OK | (gui.window == nullptr ? MB_SETFOREGROUND : 0));
}

std::string GuiOpenFileDialog(const std::string& title, const std::string& initialFile,
                              const std::string& filter, int initialFilter) {
    // Long enough for the longest path Windows knows.
    std::wstring file(32768, L'\0');
    if (!initialFile.empty()) {
        // A relative name is taken from the current directory, as the program's other file
        // operations take it.
        GetFullPathNameW(Utf16(initialFile).c_str(), static_cast<DWORD>(file.size()), file.data(),
                         nullptr);
    }
    const std::wstring filters = DialogFilter(filter);
    const std::wstring caption = Utf16(title);

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = gui.window;
    dialog.lpstrFilter = filters.empty() ? nullptr : filters.c_str();
    dialog.nFilterIndex = static_cast<DWORD>(std::max(initialFilter, 0) + 1);
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrTitle = caption.empty() ? nullptr : caption.c_str();
    // The settings file is found through the current directory: the dialog must not move it.
    dialog.Flags =
        OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&dialog)) {
        return ""; // cancelled, or the dialog could not open
    }
    file.resize(file.find(L'\0'));
    return Utf8(file);
}
