// The GUI layer on GTK+ 2, and on GTK 3 where the two differ: one window whose controls sit
// at fixed pixel positions in a GtkFixed, the program's own event queue fed by GTK signals,
// and a drain that lets the window repaint during a job while dropping what the person did.
#include "gui.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <clocale>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Control {
    ControlKind kind = ControlKind::Label;
    GtkWidget* widget = nullptr; // what sits in the window
    GtkWidget* view = nullptr;   // the List's tree view inside its scrolled window
    int value = 0;               // the bar's value; GTK keeps every other state
};

struct Gui {
    GtkWidget* window = nullptr;
    GtkWidget* fixed = nullptr;
    std::map<int, Control> controls;
    std::deque<GuiEvent> events; // control events and close requests not yet taken
    int quiet = 0;               // > 0 while the program itself changes a control
    bool draining = false;
};

Gui gui;

struct GFree {
    void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFree>;

// What the program changes is not a control event: only the person's doing is.
struct Quiet {
    Quiet() { ++gui.quiet; }
    ~Quiet() { --gui.quiet; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;
};

constexpr const char* WindowName = "TarvikMainWindow";

// The layout was drawn for a small interface font, and GTK's default one does not fit its
// fixed sizes (the Flash button's text would be cut). The window's own widgets get a
// font given in pixels, the unit of the layout, so that the texts fit at any resolution;
// dialogs keep the desktop's font.
void UseLayoutFont() {
#if GTK_CHECK_VERSION(3, 0, 0)
    // GTK 3's themes also give controls more padding than the sizes leave room for.
    static const char layout[] = "#TarvikMainWindow, #TarvikMainWindow * {"
                                 " font-family: Sans; font-size: 10px; }"
                                 "#TarvikMainWindow button {"
                                 " min-height: 0; min-width: 0; padding: 0 4px; }"
                                 "#TarvikMainWindow entry { min-height: 0; padding: 0 4px; }"
                                 "#TarvikMainWindow combobox button { padding: 0 2px; }"
                                 "#TarvikMainWindow combobox arrow {"
                                 " min-width: 12px; min-height: 12px; }"
                                 "#TarvikMainWindow checkbutton { padding: 0; }"
                                 "#TarvikMainWindow check { margin: 0 4px 0 0; }"
                                 "#TarvikMainWindow progressbar trough,"
                                 "#TarvikMainWindow progressbar progress { min-height: 14px; }";
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, layout, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
#else
    gtk_rc_parse_string("style \"tarvik-layout\" {\n"
                        "  font_name = \"Sans 10px\"\n"
                        "  GtkWidget::focus-padding = 0\n"
                        "  GtkButton::inner-border = { 0, 0, 0, 0 }\n"
                        "  GtkComboBox::arrow-size = 11\n"
                        "}\n"
                        "widget \"TarvikMainWindow*\" style \"tarvik-layout\"\n");
#endif
}

Control* Find(int id) {
    auto it = gui.controls.find(id);
    return it == gui.controls.end() ? nullptr : &it->second;
}

bool IsCombo(const Control& c) {
    return c.kind == ControlKind::EditCombo || c.kind == ControlKind::ChoiceCombo;
}

// The items of the combo boxes and of the list live in a one-text-column store.
GtkListStore* StoreOf(const Control& c) {
    if (IsCombo(c)) {
        return GTK_LIST_STORE(gtk_combo_box_get_model(GTK_COMBO_BOX(c.widget)));
    }
    if (c.kind == ControlKind::List) {
        return GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(c.view)));
    }
    return nullptr;
}

int CountRows(GtkListStore* store) {
    return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store), nullptr);
}

GtkEntry* EntryOf(const Control& c) {
    return GTK_ENTRY(gtk_bin_get_child(GTK_BIN(c.widget)));
}

void OnControlEvent(GtkWidget*, gpointer id) {
    if (gui.quiet == 0) {
        gui.events.push_back(GuiEvent{GuiEvent::Control, GPOINTER_TO_INT(id)});
    }
}

gboolean OnCloseRequest(GtkWidget*, GdkEvent*, gpointer) {
    gui.events.push_back(GuiEvent{GuiEvent::Close, -1});
    return TRUE; // the window stays: the program decides when it ends
}

void ConnectEvent(GtkWidget* widget, const char* signal, int id) {
    g_signal_connect(widget, signal, G_CALLBACK(OnControlEvent), GINT_TO_POINTER(id));
}

void AlignLeft(GtkWidget* label) {
#if GTK_CHECK_VERSION(3, 16, 0)
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
#else
    gtk_misc_set_alignment(GTK_MISC(label), 0.0f, 0.5f);
#endif
}

GtkWidget* NewList(Control& c) {
    GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
    c.view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    g_object_unref(store); // the view holds it
    GtkTreeView* view = GTK_TREE_VIEW(c.view);
    gtk_tree_view_set_headers_visible(view, FALSE);
    gtk_tree_view_set_enable_search(view, FALSE);
    gtk_tree_view_append_column(view, gtk_tree_view_column_new_with_attributes(
                                          "", gtk_cell_renderer_text_new(), "text", 0, nullptr));
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(scroller), c.view);
    gtk_widget_show(c.view);
    return scroller;
}

GtkWidget* NewWidget(int id, Control& c, const std::string& text) {
    GtkWidget* widget = nullptr;
    switch (c.kind) {
    case ControlKind::Label:
        widget = gtk_label_new(text.c_str());
        AlignLeft(widget);
        break;
    case ControlKind::EditCombo:
        widget = gtk_combo_box_text_new_with_entry();
        c.widget = widget;
        gtk_entry_set_text(EntryOf(c), text.c_str());
        ConnectEvent(widget, "changed", id);
        break;
    case ControlKind::ChoiceCombo:
        widget = gtk_combo_box_text_new();
        ConnectEvent(widget, "changed", id);
        break;
    case ControlKind::Button:
        widget = gtk_button_new_with_label(text.c_str());
        ConnectEvent(widget, "clicked", id);
        break;
    case ControlKind::CheckBox:
        widget = gtk_check_button_new_with_label(text.c_str());
        ConnectEvent(widget, "toggled", id);
        break;
    case ControlKind::ProgressBar:
        widget = gtk_progress_bar_new();
        break;
    case ControlKind::List:
        widget = NewList(c);
        break;
    }
    return widget;
}

// Paints what changed in the window now: during a job GTK's main loop, which would do it
// later, does not run.
void PaintNow() {
    GdkWindow* window = gui.window != nullptr ? gtk_widget_get_window(gui.window) : nullptr;
    if (window != nullptr) {
        // Deprecated in GTK 3, which leaves painting to its frame clock, but still honoured.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gdk_window_process_updates(window, TRUE);
        G_GNUC_END_IGNORE_DEPRECATIONS
        gdk_display_flush(gdk_window_get_display(window));
    }
}

void ShowBarNow([[maybe_unused]] GtkWidget* bar) {
#if GTK_CHECK_VERSION(3, 0, 0)
    // GTK 3 sizes the filled part of the bar in its layout pass, which the main loop would run.
    GtkAllocation place;
    gtk_widget_get_allocation(bar, &place);
    gtk_widget_size_allocate(bar, &place);
#endif
    PaintNow();
}

// Events that only keep the window's picture and GTK's idea of it up to date. Everything
// else, the person's input and the close request above all, is dropped by the drain.
bool KeepsWindowUpToDate(GdkEventType type) {
    switch (type) {
    case GDK_EXPOSE:
    case GDK_CONFIGURE:
    case GDK_MAP:
    case GDK_UNMAP:
    case GDK_VISIBILITY_NOTIFY:
    case GDK_PROPERTY_NOTIFY:
    case GDK_WINDOW_STATE:
    case GDK_FOCUS_CHANGE:
    case GDK_SELECTION_CLEAR:
    case GDK_SELECTION_REQUEST:
    case GDK_SELECTION_NOTIFY:
    case GDK_CLIENT_EVENT:
    case GDK_SETTING:
    case GDK_OWNER_CHANGE:
    case GDK_GRAB_BROKEN:
    case GDK_DAMAGE:
    case GDK_DESTROY:
#if !GTK_CHECK_VERSION(3, 0, 0)
    case GDK_NO_EXPOSE:
#endif
        return true;
    default:
        return false;
    }
}

// While a drain runs, GDK's events reach GTK only when they keep the window up to date.
void FilterEvents(GdkEvent* event, gpointer) {
    if (!gui.draining || KeepsWindowUpToDate(event->type)) {
        gtk_main_do_event(event);
    }
}

// GTK lays out and paints from idle handlers of its main loop (a new log line is measured
// and placed there), so the end of a drain runs what is ready of them, with input still
// dropped. The bound only guards against a source that is never done.
void FinishWindowWork() {
    gui.draining = true;
    for (int round = 0; round < 100 && g_main_context_iteration(nullptr, FALSE); ++round) {
    }
    gui.draining = false;
    PaintNow();
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// Filter patterns are meant as on Windows: "*.*" is every file, with or without a dot, and
// letter case plays no part ("FIRMWARE.BIN" is a firmware file too).
std::string GlobOf(const std::string& pattern) {
    if (pattern == "*.*") {
        return "*";
    }
    std::string glob;
    for (const char c : pattern) {
        if (g_ascii_isalpha(c)) {
            glob += '[';
            glob += g_ascii_tolower(c);
            glob += g_ascii_toupper(c);
            glob += ']';
        } else {
            glob += c;
        }
    }
    return glob;
}

// "Name|*.a;*.b|Name2|*.*": a filter per pair of name and pattern list.
std::vector<GtkFileFilter*> AddFilters(GtkFileChooser* chooser, const std::string& filter) {
    std::vector<GtkFileFilter*> filters;
    if (filter.empty()) {
        return filters;
    }
    const std::vector<std::string> parts = Split(filter, '|');
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        GtkFileFilter* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, parts[i].c_str());
        for (const std::string& pattern : Split(parts[i + 1], ';')) {
            if (!pattern.empty()) {
                gtk_file_filter_add_pattern(f, GlobOf(pattern).c_str());
            }
        }
        gtk_file_chooser_add_filter(chooser, f); // the chooser owns it
        filters.push_back(f);
    }
    return filters;
}

// A relative initial file is taken from the current directory, as the program's other
// file operations take it.
void SelectInitialFile(GtkFileChooser* chooser, const std::string& initialFile) {
    GText current(g_get_current_dir());
    GText name(initialFile.empty()
                   ? nullptr
                   : g_filename_from_utf8(initialFile.c_str(), -1, nullptr, nullptr, nullptr));
    if (name == nullptr) {
        gtk_file_chooser_set_current_folder(chooser, current.get());
        return;
    }
    if (!g_path_is_absolute(name.get())) {
        name.reset(g_build_filename(current.get(), name.get(), nullptr));
    }
    gtk_file_chooser_set_filename(chooser, name.get());
}

GtkWindow* Parent() {
    return gui.window != nullptr ? GTK_WINDOW(gui.window) : nullptr;
}

} // namespace

bool GuiStart(int* argc, char*** argv) {
    std::setlocale(LC_ALL, "");
    if (!gtk_init_check(argc, argv)) {
        return false;
    }
    gdk_event_handler_set(FilterEvents, nullptr, nullptr);
    return true;
}

void GuiShutdown() {
    if (gui.window != nullptr) {
        gtk_widget_destroy(gui.window);
    }
    gui = Gui{};
    gdk_display_flush(gdk_display_get_default());
}

void GuiOpenWindow(const std::string& title, int width, int height) {
    UseLayoutFont();
    gui.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(gui.window);
    gtk_widget_set_name(gui.window, WindowName);
    gtk_window_set_title(window, title.c_str());
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    g_signal_connect(gui.window, "delete-event", G_CALLBACK(OnCloseRequest), nullptr);

    gui.fixed = gtk_fixed_new();
    gtk_widget_set_size_request(gui.fixed, width, height);
    gtk_container_add(GTK_CONTAINER(gui.window), gui.fixed);

    // Minimise and close, but no maximise: a window of fixed size has nothing to grow into.
    gtk_widget_realize(gui.window);
    GdkWindow* frame = gtk_widget_get_window(gui.window);
    gdk_window_set_functions(frame,
                             GdkWMFunction(GDK_FUNC_MOVE | GDK_FUNC_MINIMIZE | GDK_FUNC_CLOSE));
    gdk_window_set_decorations(frame, GdkWMDecoration(GDK_DECOR_BORDER | GDK_DECOR_TITLE |
                                                      GDK_DECOR_MENU | GDK_DECOR_MINIMIZE));
    gtk_widget_show_all(gui.window);
}

void GuiCreateControl(int id, ControlKind kind, int x, int y, int width, int height,
                      const std::string& text) {
    if (gui.fixed == nullptr) {
        return;
    }
    Control& c = gui.controls[id];
    c = Control{};
    c.kind = kind;
    c.widget = NewWidget(id, c, text);
    gtk_widget_set_size_request(c.widget, width, height);
    gtk_fixed_put(GTK_FIXED(gui.fixed), c.widget, x, y);
    gtk_widget_show(c.widget);
}

void GuiSetTooltip(int id, const std::string& text) {
    if (Control* c = Find(id)) {
        gtk_widget_set_tooltip_text(c->widget, text.c_str());
    }
}

void GuiAddItem(int id, const std::string& text) {
    Control* c = Find(id);
    GtkListStore* store = c != nullptr ? StoreOf(*c) : nullptr;
    if (store == nullptr) {
        return;
    }
    Quiet quiet;
    GtkTreeIter row;
    gtk_list_store_insert_with_values(store, &row, -1, 0, text.c_str(), -1);
    if (c->kind == ControlKind::List) {
        // A log is read at its end: keep the newest line in sight.
        GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(store), &row);
        gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(c->view), path, nullptr, FALSE, 0, 0);
        gtk_tree_path_free(path);
    }
}

void GuiInsertItem(int id, int position, const std::string& text) {
    Control* c = Find(id);
    GtkListStore* store = c != nullptr ? StoreOf(*c) : nullptr;
    if (store == nullptr) {
        return;
    }
    Quiet quiet;
    position = std::max(0, std::min(position, CountRows(store)));
    gtk_list_store_insert_with_values(store, nullptr, position, 0, text.c_str(), -1);
}

void GuiRemoveItem(int id, int position) {
    Control* c = Find(id);
    GtkListStore* store = c != nullptr ? StoreOf(*c) : nullptr;
    GtkTreeIter row;
    if (store == nullptr || position < 0 ||
        !gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store), &row, nullptr, position)) {
        return;
    }
    Quiet quiet;
    gtk_list_store_remove(store, &row);
}

void GuiClearItems(int id) {
    Control* c = Find(id);
    if (GtkListStore* store = c != nullptr ? StoreOf(*c) : nullptr) {
        Quiet quiet;
        gtk_list_store_clear(store);
    }
}

int GuiCountItems(int id) {
    Control* c = Find(id);
    GtkListStore* store = c != nullptr ? StoreOf(*c) : nullptr;
    return store != nullptr ? CountRows(store) : 0;
}

std::string GuiItemText(int id, int position) {
    Control* c = Find(id);
    GtkListStore* store = c != nullptr ? StoreOf(*c) : nullptr;
    GtkTreeIter row;
    if (store == nullptr || position < 0 ||
        !gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store), &row, nullptr, position)) {
        return "";
    }
    gchar* text = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(store), &row, 0, &text, -1);
    const GText owned(text);
    return owned != nullptr ? std::string(owned.get()) : std::string();
}

int GuiGetState(int id) {
    const Control* c = Find(id);
    if (c == nullptr) {
        return 0;
    }
    switch (c->kind) {
    case ControlKind::EditCombo:
    case ControlKind::ChoiceCombo:
        return gtk_combo_box_get_active(GTK_COMBO_BOX(c->widget));
    case ControlKind::CheckBox:
        return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c->widget)) ? 1 : 0;
    default:
        return c->value;
    }
}

void GuiSetState(int id, int value) {
    Control* c = Find(id);
    if (c == nullptr) {
        return;
    }
    Quiet quiet;
    switch (c->kind) {
    case ControlKind::EditCombo:
    case ControlKind::ChoiceCombo: {
        const bool listed = value >= 0 && value < CountRows(StoreOf(*c));
        gtk_combo_box_set_active(GTK_COMBO_BOX(c->widget), listed ? value : -1);
        break;
    }
    case ControlKind::CheckBox:
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c->widget), value != 0);
        break;
    case ControlKind::ProgressBar:
        value = std::max(0, std::min(value, 100));
        if (value != c->value) { // an unchanged value costs no repaint
            c->value = value;
            gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(c->widget), value / 100.0);
            ShowBarNow(c->widget);
        }
        break;
    default:
        c->value = value;
        break;
    }
}

std::string GuiGetText(int id) {
    const Control* c = Find(id);
    const char* text = nullptr;
    if (c != nullptr) {
        switch (c->kind) {
        case ControlKind::Label:
            text = gtk_label_get_text(GTK_LABEL(c->widget));
            break;
        case ControlKind::Button:
        case ControlKind::CheckBox:
            text = gtk_button_get_label(GTK_BUTTON(c->widget));
            break;
        case ControlKind::EditCombo:
            text = gtk_entry_get_text(EntryOf(*c));
            break;
        default:
            break;
        }
    }
    return text != nullptr ? text : "";
}

void GuiSetText(int id, const std::string& text) {
    const Control* c = Find(id);
    if (c == nullptr) {
        return;
    }
    Quiet quiet;
    switch (c->kind) {
    case ControlKind::Label:
        gtk_label_set_text(GTK_LABEL(c->widget), text.c_str());
        break;
    case ControlKind::Button:
    case ControlKind::CheckBox:
        gtk_button_set_label(GTK_BUTTON(c->widget), text.c_str());
        break;
    case ControlKind::EditCombo:
        gtk_entry_set_text(EntryOf(*c), text.c_str());
        break;
    default:
        break;
    }
}

std::string GuiGetTitle() {
    const char* title =
        gui.window != nullptr ? gtk_window_get_title(GTK_WINDOW(gui.window)) : nullptr;
    return title != nullptr ? title : "";
}

void GuiSetTitle(const std::string& title) {
    if (gui.window != nullptr) {
        gtk_window_set_title(GTK_WINDOW(gui.window), title.c_str());
    }
}

GuiEvent GuiWaitEvent() {
    if (gui.window == nullptr) {
        return GuiEvent{GuiEvent::Close, -1};
    }
    while (gui.events.empty()) {
        gtk_main_iteration();
    }
    const GuiEvent event = gui.events.front();
    gui.events.pop_front();
    return event;
}

bool GuiTakePendingEvent() {
    // A control event GTK has already reported is pending too, and dropped like the rest.
    if (!gui.events.empty()) {
        gui.events.pop_front();
        return true;
    }
    GdkEvent* event = gdk_event_get();
    if (event == nullptr) {
        FinishWindowWork();
        return false;
    }
    if (KeepsWindowUpToDate(event->type)) {
        gtk_main_do_event(event);
    }
    gdk_event_free(event);
    return true;
}

void GuiMessageBox(const std::string& title, const std::string& text) {
    GtkWidget* box = gtk_message_dialog_new(Parent(), GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                                            GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), title.c_str());
    if (Parent() == nullptr) {
        gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
    }
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

std::string GuiOpenFileDialog(const std::string& title, const std::string& initialFile,
                              const std::string& filter, int initialFilter) {
#if GTK_CHECK_VERSION(3, 10, 0)
    const char* cancel = "_Cancel";
    const char* open = "_Open";
#else
    const char* cancel = GTK_STOCK_CANCEL;
    const char* open = GTK_STOCK_OPEN;
#endif
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(title.c_str(), Parent(), GTK_FILE_CHOOSER_ACTION_OPEN, cancel,
                                    GTK_RESPONSE_CANCEL, open, GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    const std::vector<GtkFileFilter*> filters = AddFilters(chooser, filter);
    if (initialFilter >= 0 && initialFilter < static_cast<int>(filters.size())) {
        gtk_file_chooser_set_filter(chooser, filters[initialFilter]);
    }
    SelectInitialFile(chooser, initialFile);

    std::string chosen;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        const GText name(gtk_file_chooser_get_filename(chooser));
        const GText utf8(name != nullptr
                             ? g_filename_to_utf8(name.get(), -1, nullptr, nullptr, nullptr)
                             : nullptr);
        if (utf8 != nullptr) {
            chosen = utf8.get();
        }
    }
    gtk_widget_destroy(dialog);
    return chosen;
}
