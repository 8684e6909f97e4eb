// Looks at the running tarvik_x64.exe from outside, as the end-to-end script needs it: finds
// its windows by title, tells where controls and the close box are (so that xdotool can click
// there like a person), and reads what the controls show. Prints UTF-8, one item per line.
//
//   e2e_probe window TITLE SECONDS     client origin "X Y" and the close box "X Y" on screen
//   e2e_probe gone TITLE SECONDS       waits until no window has the title
//   e2e_probe control TITLE X Y        the control at client point X,Y: class, x, y, width,
//                                      height (client coordinates, the combo boxes closed)
//   e2e_probe text TITLE X Y           the control's text
//   e2e_probe items TITLE X Y          the lines of a list or combo box
//   e2e_probe fit TITLE                the layout font's face and height, then every text of
//                                      a label, button, check box or choice list item that
//                                      does not fit its control; exit status 1 if any
//   e2e_probe child TITLE TEXT         screen centre "X Y" of the child window with that text
//   e2e_probe texts TITLE              the texts of every child window
//   e2e_probe watch TITLE LIST_X LIST_Y BAR_X BAR_Y LAST SECONDS
//                                      "started" once the list has a line; when its last line
//                                      is LAST, "bar N" with the bar's value and "line TEXT"
//                                      for each line
// Exit status 0, 1 when the window or control is not there (in time), 2 for a wrong call.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <commctrl.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Print(const std::wstring& line) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), utf8.data(),
                        length, nullptr, nullptr);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Print(long a, long b) {
    std::printf("%ld %ld\n", a, b);
    std::fflush(stdout);
}

// Asked with WM_GETTEXT: GetWindowText does not ask a window of another process.
std::wstring TextOf(HWND window) {
    const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(length < 0 ? 0 : length) + 1, L'\0');
    const LRESULT copied = SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(text.size()),
                                        reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied < 0 ? 0 : static_cast<std::size_t>(copied));
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

HWND Find(const std::wstring& title) {
    HWND window = FindWindowW(nullptr, title.c_str());
    return window != nullptr && IsWindowVisible(window) ? window : nullptr;
}

// Polls in steps of 50 ms; the script gives the program time to start under Wine.
HWND WaitFor(const std::wstring& title, double seconds) {
    for (double waited = 0; waited <= seconds; waited += 0.05) {
        if (HWND window = Find(title)) {
            return window;
        }
        Sleep(50);
    }
    return nullptr;
}

HWND ControlAt(HWND window, int x, int y) {
    HWND control = ChildWindowFromPointEx(window, POINT{x, y}, CWP_SKIPINVISIBLE);
    return control != window ? control : nullptr;
}

std::wstring Item(HWND control, int i) {
    const bool combo = ClassOf(control) == WC_COMBOBOXW;
    const LRESULT size =
        SendMessageW(control, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    std::wstring item(static_cast<std::size_t>(size < 0 ? 0 : size) + 1, L'\0');
    const LRESULT copied =
        SendMessageW(control, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(item.data()));
    item.resize(copied < 0 ? 0 : static_cast<std::size_t>(copied));
    return item;
}

std::vector<std::wstring> Items(HWND control) {
    const bool combo = ClassOf(control) == WC_COMBOBOXW;
    std::vector<std::wstring> items;
    const LRESULT n = SendMessageW(control, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        items.push_back(Item(control, static_cast<int>(i)));
    }
    return items;
}

// The close box is wherever the window says it is: asked point by point along the title bar.
bool CloseBox(HWND window, POINT& box) {
    RECT frame{};
    GetWindowRect(window, &frame);
    POINT client{0, 0};
    ClientToScreen(window, &client);
    const LONG y = (frame.top + client.y) / 2;
    for (LONG x = frame.right - 1; x > frame.left; --x) {
        const LRESULT hit = SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y));
        if (hit == HTCLOSE) {
            LONG left = x;
            while (left > frame.left &&
                   SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(left - 1, y)) == HTCLOSE) {
                --left;
            }
            box = POINT{(left + x) / 2, y};
            return true;
        }
    }
    return false;
}

struct ChildSearch {
    std::wstring text;
    HWND found = nullptr;
};

BOOL CALLBACK MatchText(HWND child, LPARAM search) {
    auto* s = reinterpret_cast<ChildSearch*>(search);
    if (TextOf(child) == s->text) {
        s->found = child;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK PrintText(HWND child, LPARAM) {
    Print(TextOf(child));
    return TRUE;
}

int Window(const std::wstring& title, double seconds) {
    HWND window = WaitFor(title, seconds);
    POINT box{};
    if (window == nullptr || !CloseBox(window, box)) {
        return 1;
    }
    POINT client{0, 0};
    ClientToScreen(window, &client);
    Print(client.x, client.y);
    Print(box.x, box.y);
    return 0;
}

int Gone(const std::wstring& title, double seconds) {
    for (double waited = 0; waited <= seconds; waited += 0.05) {
        if (Find(title) == nullptr) {
            return 0;
        }
        Sleep(50);
    }
    return 1;
}

// A busy program answers one message of another process each time it looks at its queue, so
// the watch asks for little while the job runs: the number of lines, then the last one. The
// wait is measured by the clock.
int Watch(HWND window, int listX, int listY, int barX, int barY, const std::wstring& last,
          double seconds) {
    HWND list = ControlAt(window, listX, listY);
    HWND bar = ControlAt(window, barX, barY);
    if (list == nullptr || bar == nullptr) {
        return 1;
    }
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    bool started = false;
    while (GetTickCount64() <= end && IsWindow(window)) {
        const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
        if (count > 0 && !started) {
            Print(L"started");
            started = true;
        }
        if (count > 0 && Item(list, static_cast<int>(count) - 1) == last) {
            Print(L"bar " + std::to_wstring(SendMessageW(bar, PBM_GETPOS, 0, 0)));
            for (const std::wstring& line : Items(list)) {
                Print(L"line " + line);
            }
            return 0;
        }
        Sleep(10);
    }
    return 1;
}

// The font the window is laid out in: the desktop's message font at 8 points. The chip list
// draws its items in the font of the control, so the height of its items shows whether this
// is the program's font.
HFONT LayoutFont() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        return nullptr;
    }
    HDC screen = GetDC(nullptr);
    metrics.lfMessageFont.lfHeight = -MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    metrics.lfMessageFont.lfWidth = 0;
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

struct FitCheck {
    HDC dc = nullptr;
    int textHeight = 0;
    int problems = 0;
};

SIZE Extent(HDC dc, const std::wstring& text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size;
}

// The room a control leaves its text: a push button draws it inside its edge and focus
// rectangle, a check box beside its box, a choice list left of its arrow button, inside its
// edge and the focus rectangle of the selection.
SIZE TextRoom(HWND control) {
    RECT client{};
    GetClientRect(control, &client);
    SIZE room{client.right, client.bottom};
    const int focusX = GetSystemMetrics(SM_CXFOCUSBORDER);
    const int focusY = GetSystemMetrics(SM_CYFOCUSBORDER);
    const int edgeX = GetSystemMetrics(SM_CXEDGE) + focusX;
    const int edgeY = GetSystemMetrics(SM_CYEDGE) + focusY;
    const std::wstring name = ClassOf(control);
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    if (name == L"Button" && (style & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
        constexpr int CheckBoxSize = 13; // at 96 dpi
        HDC screen = GetDC(nullptr);
        room.cx -= MulDiv(CheckBoxSize, GetDeviceCaps(screen, LOGPIXELSX), 96) + edgeX;
        ReleaseDC(nullptr, screen);
    } else if (name == L"Button") {
        room.cx -= 2 * edgeX;
        room.cy -= 2 * edgeY;
    } else if (name == WC_COMBOBOXW) {
        room.cx -= GetSystemMetrics(SM_CXVSCROLL) + 2 * edgeX;
        room.cy -= 2 * edgeY;
    }
    return room;
}

void CheckText(FitCheck& check, HWND control, const std::wstring& text, SIZE room) {
    const SIZE needed = Extent(check.dc, text);
    if (needed.cx > room.cx || needed.cy > room.cy) {
        RECT r{};
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
        Print(ClassOf(control) + L" at " + std::to_wstring(r.left) + L"," + std::to_wstring(r.top) +
              L": \"" + text + L"\" needs " + std::to_wstring(needed.cx) + L"x" +
              std::to_wstring(needed.cy) + L", has " + std::to_wstring(room.cx) + L"x" +
              std::to_wstring(room.cy));
        ++check.problems;
    }
}

BOOL CALLBACK CheckControl(HWND control, LPARAM data) {
    auto& check = *reinterpret_cast<FitCheck*>(data);
    const std::wstring name = ClassOf(control);
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    if (name == L"Static" || name == L"Button") {
        CheckText(check, control, TextOf(control), TextRoom(control));
    } else if (name == WC_COMBOBOXW && (style & CBS_DROPDOWNLIST) == CBS_DROPDOWNLIST) {
        const LRESULT itemHeight = SendMessageW(control, CB_GETITEMHEIGHT, 0, 0);
        if (itemHeight != check.textHeight) {
            Print(L"the chip list's items are " + std::to_wstring(itemHeight) +
                  L" pixels high, the layout font's text " + std::to_wstring(check.textHeight));
            ++check.problems;
        }
        for (const std::wstring& item : Items(control)) {
            CheckText(check, control, item, TextRoom(control));
        }
    }
    return TRUE;
}

int Fit(HWND window) {
    HFONT font = LayoutFont();
    if (font == nullptr) {
        return 2;
    }
    FitCheck check;
    check.dc = GetDC(window);
    HGDIOBJ previous = SelectObject(check.dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(check.dc, &metrics);
    check.textHeight = metrics.tmHeight;
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(check.dc, LF_FACESIZE, face);
    Print(L"font " + std::wstring(face) + L" " + std::to_wstring(metrics.tmHeight));
    EnumChildWindows(window, CheckControl, reinterpret_cast<LPARAM>(&check));
    SelectObject(check.dc, previous);
    ReleaseDC(window, check.dc);
    DeleteObject(font);
    return check.problems == 0 ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY); // lines end in LF for the script, not CR LF
    std::vector<std::wstring> a(argv, argv + argc);
    auto number = [&](std::size_t i) { return std::wcstol(a[i].c_str(), nullptr, 10); };
    auto seconds = [&](std::size_t i) { return std::wcstod(a[i].c_str(), nullptr); };
    if (argc < 3) {
        return 2;
    }
    const std::wstring& command = a[1];
    const std::wstring& title = a[2];
    if (command == L"window" && argc == 4) {
        return Window(title, seconds(3));
    }
    if (command == L"gone" && argc == 4) {
        return Gone(title, seconds(3));
    }
    HWND window = Find(title);
    if (window == nullptr) {
        return 1;
    }
    if (command == L"fit" && argc == 3) {
        return Fit(window);
    }
    if (command == L"texts" && argc == 3) {
        EnumChildWindows(window, PrintText, 0);
        return 0;
    }
    if (command == L"child" && argc == 4) {
        ChildSearch search{a[3]};
        EnumChildWindows(window, MatchText, reinterpret_cast<LPARAM>(&search));
        RECT r{};
        if (search.found == nullptr || !GetWindowRect(search.found, &r)) {
            return 1;
        }
        Print((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        return 0;
    }
    if (command == L"watch" && argc == 9) {
        return Watch(window, number(3), number(4), number(5), number(6), a[7], seconds(8));
    }
    if (argc != 5) {
        return 2;
    }
    HWND control = ControlAt(window, number(3), number(4));
    if (control == nullptr) {
        return 1;
    }
    if (command == L"control") {
        RECT r{};
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
        Print(ClassOf(control));
        std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
        std::fflush(stdout);
        return 0;
    }
    if (command == L"text") {
        Print(TextOf(control));
        return 0;
    }
    if (command == L"items") {
        for (const std::wstring& item : Items(control)) {
            Print(item);
        }
        return 0;
    }
    return 2;
}
