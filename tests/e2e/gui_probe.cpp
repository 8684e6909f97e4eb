// A small program on the GTK GUI layer for the end-to-end tests.
//
//   gui_probe fit          builds the main window in the language the locale asks for, as the
//                          program does, and reports every control that is not where the
//                          layout puts it, every text that does not fit its widget and every
//                          chip name that does not fit the chip list; exit status 1 if any.
//   gui_probe drain DIR    plays a job: after a click on "Записать Flash" it blocks like a USB
//                          transfer (until the test creates files in DIR), sets the progress bar,
//                          appends a log line and drains, reports the check box, then goes back
//                          to waiting for events. It reports each step on stdout.
//   gui_probe dialog       opens the open-file dialog a few times from the current directory,
//                          which holds fw/ with the files the test made, and reports what each
//                          dialog offers (its filters, what they let through, the file
//                          selected) and what the dialog returned when answered.
#include "controls.h"
#include "gui.h"
#include "language_choice.h"
#include "main_window.h"
#include "texts.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

struct GFree {
    void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFree>;

int problems = 0;

void Report(const std::string& what) {
    std::printf("%s\n", what.c_str());
    std::fflush(stdout);
}

void Problem(const std::string& what) {
    ++problems;
    Report("PROBLEM " + what);
}

// Lets GTK map the window and finish its layout and painting.
void Settle(GtkWidget* window) {
    while (!gtk_widget_get_mapped(window) || gtk_events_pending()) {
        gtk_main_iteration();
    }
    bool waited = false;
    g_timeout_add(
        300,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return FALSE;
        },
        &waited);
    while (!waited || gtk_events_pending()) {
        gtk_main_iteration();
    }
}

GtkWidget* MainWindowWidget() {
    GList* all = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* w = all; w != nullptr; w = w->next) {
        if (std::string(gtk_widget_get_name(GTK_WIDGET(w->data))) == "TarvikMainWindow") {
            found = GTK_WIDGET(w->data);
        }
    }
    g_list_free(all);
    return found;
}

std::string Describe(GtkWidget* widget) {
    std::string text = G_OBJECT_TYPE_NAME(widget);
    if (GTK_IS_LABEL(widget)) {
        text += std::string(" \"") + gtk_label_get_text(GTK_LABEL(widget)) + "\"";
    }
    return text;
}

std::string Rect(const GtkAllocation& a) {
    return std::to_string(a.x) + "," + std::to_string(a.y) + " " + std::to_string(a.width) + "x" +
           std::to_string(a.height);
}

bool Inside(const GtkAllocation& inner, const GtkAllocation& outer) {
    return inner.x >= outer.x && inner.y >= outer.y &&
           inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

void ForEachChild(GtkWidget* widget, void (*visit)(GtkWidget*, gpointer), gpointer data) {
    if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(GTK_CONTAINER(widget), visit, data);
    }
}

// Every label inside a control, a button's and a check box's included, shows its whole text
// within its own allocation, and that lies within the control.
void CheckLabels(GtkWidget* widget, gpointer control) {
    if (GTK_IS_LABEL(widget) && gtk_widget_get_mapped(widget)) {
        int width = 0, height = 0;
        pango_layout_get_pixel_size(gtk_label_get_layout(GTK_LABEL(widget)), &width, &height);
        GtkAllocation label, outer;
        gtk_widget_get_allocation(widget, &label);
        gtk_widget_get_allocation(GTK_WIDGET(control), &outer);
        if (width > label.width || height > label.height) {
            Problem(Describe(widget) + " needs " + std::to_string(width) + "x" +
                    std::to_string(height) + " but has " + Rect(label));
        }
        if (!Inside(label, outer)) {
            Problem(Describe(widget) + " at " + Rect(label) + " outside its control at " +
                    Rect(outer));
        }
    }
    ForEachChild(widget, CheckLabels, control);
}

void FindCellView(GtkWidget* widget, gpointer found) {
    if (GTK_IS_CELL_VIEW(widget)) {
        *static_cast<GtkWidget**>(found) = widget;
    }
    ForEachChild(widget, FindCellView, found);
}

// The shown entry of a choice list is drawn in a cell view: every item must fit it.
void CheckComboItems(GtkWidget* combo) {
    GtkWidget* cellView = nullptr;
    FindCellView(combo, &cellView);
    if (cellView == nullptr) {
        return; // an editable combo shows its text in an entry, which scrolls
    }
    int xpad = 0;
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(combo));
    if (cells != nullptr) {
        g_object_get(cells->data, "xpad", &xpad, nullptr);
    }
    g_list_free(cells);
    GtkAllocation area;
    gtk_widget_get_allocation(cellView, &area);
    GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    GtkTreeIter row;
    for (bool more = gtk_tree_model_get_iter_first(model, &row); more;
         more = gtk_tree_model_iter_next(model, &row)) {
        gchar* text = nullptr;
        gtk_tree_model_get(model, &row, 0, &text, -1);
        PangoLayout* layout = gtk_widget_create_pango_layout(cellView, text);
        int width = 0, height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        if (width + 2 * xpad > area.width || height > area.height) {
            Problem(std::string("item \"") + text + "\" needs " + std::to_string(width) + "+" +
                    std::to_string(2 * xpad) + "x" + std::to_string(height) +
                    " but the chip list shows " + Rect(area));
        }
        g_object_unref(layout);
        g_free(text);
    }
}

void CheckControl(GtkWidget* control, gpointer fixed) {
    int x = 0, y = 0, width = 0, height = 0;
    gtk_container_child_get(GTK_CONTAINER(fixed), control, "x", &x, "y", &y, nullptr);
    gtk_widget_get_size_request(control, &width, &height);
    GtkAllocation got;
    gtk_widget_get_allocation(control, &got);
    const GtkAllocation wanted{x, y, width, height};
    if (got.x != wanted.x || got.y != wanted.y || got.width != wanted.width ||
        got.height != wanted.height) {
        Problem(Describe(control) + " placed at " + Rect(got) + " instead of " + Rect(wanted));
    }
    CheckLabels(control, control);
    if (GTK_IS_COMBO_BOX(control)) {
        CheckComboItems(control);
    }
}

int Fit() {
    UseLanguage(LanguageOfEnvironment());
    Report("language " + std::string(CurrentLanguage()));
    BuildMainWindow(0, 0, 342, 330);
    PrepareMainWindow();
    GtkWidget* window = MainWindowWidget();
    if (window == nullptr) {
        Problem("no main window");
        return 1;
    }
    Settle(window);
    GtkWidget* fixed = gtk_bin_get_child(GTK_BIN(window));
    gtk_container_foreach(GTK_CONTAINER(fixed), CheckControl, fixed);
    Report(problems == 0 ? "fit: every control in place, every text whole" : "fit: problems");
    GuiShutdown();
    return problems == 0 ? 0 : 1;
}

// Stands in for a USB transfer: blocks without a turn of the toolkit until the test says so.
void BlockUntil(const std::filesystem::path& file) {
    while (!std::filesystem::exists(file)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string EventText(const GuiEvent& event) {
    switch (event.type) {
    case GuiEvent::Close:
        return "close";
    case GuiEvent::Control:
        return "control " + std::to_string(event.control);
    default:
        return "other";
    }
}

int Drain(const std::filesystem::path& dir) {
    GuiOpenWindow("Tarvik probe", 342, 330);
    GuiCreateControl(PathLabel, ControlKind::Label, 4, 8, 292, 16, "Путь к файлу прошивки:");
    GuiCreateControl(VerifyCheckBox, ControlKind::CheckBox, 236, 52, 100, 16, "Проверка");
    GuiSetState(VerifyCheckBox, 1);
    GuiCreateControl(WriteFlashButton, ControlKind::Button, 4, 76, 100, 24, "Записать Flash");
    GuiCreateControl(ProgressBar, ControlKind::ProgressBar, 4, 108, 336, 16, "");
    GuiCreateControl(LogList, ControlKind::List, 4, 128, 336, 200, "");
    Report("ready");

    GuiEvent event = GuiWaitEvent();
    if (event.type != GuiEvent::Control || event.control != WriteFlashButton) {
        Report("unexpected " + EventText(event));
        return 3;
    }
    Report("job");
    BlockUntil(dir / "input-sent");

    GuiSetState(ProgressBar, 30); // as a progress report does: no drain
    Report("bar 30");
    BlockUntil(dir / "bar-seen");

    GuiAddItem(LogList, "Связь с загрузчиком установлена");
    int taken = 0;
    while (GuiTakePendingEvent()) {
        ++taken;
    }
    GuiSetState(ProgressBar, 70);
    Report("drained " + std::to_string(taken));
    BlockUntil(dir / "drain-seen");

    Report("job ended, check box " + std::to_string(GuiGetState(VerifyCheckBox)));
    do {
        event = GuiWaitEvent();
        Report(EventText(event));
    } while (event.type != GuiEvent::Close);
    GuiShutdown();
    return 0;
}

// The names the filters are tried on; the test creates the same files in fw/.
const char* const offeredNames[] = {"a.bin", "B.BIN",     "c.epp",     "d.txt",
                                    "noext", "x.bin.bak", "e.hex",     "F.EEP",
                                    "g.ihx", "image.Bin", "h.hex.txt", "прошивка.bin"};

struct DialogAnswer {
    gint response;
    bool initialFile; // without one, GTK puts the cursor on some row once the folder is read
    int tries = 0;
};

std::string Narrow(const GText& text) {
    return text != nullptr ? std::string(text.get()) : std::string("none");
}

// Runs inside the dialog's own loop: reports what it offers, then answers it.
gboolean InspectDialog(gpointer data) {
    auto* answer = static_cast<DialogAnswer*>(data);
    GtkWidget* dialog = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* w = all; w != nullptr; w = w->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) {
            dialog = GTK_WIDGET(w->data);
        }
    }
    g_list_free(all);
    if (dialog == nullptr) {
        return TRUE;
    }
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    GText selected(gtk_file_chooser_get_filename(chooser));
    GText folder(gtk_file_chooser_get_current_folder(chooser));
    // The chooser shows its folder and selects the initial file once it has read the folder.
    const bool loading = folder == nullptr || (answer->initialFile && selected == nullptr);
    if (loading && ++answer->tries < 100) {
        return TRUE;
    }
    if (answer->initialFile) {
        Report("selected " + Narrow(selected));
    }
    Report("folder " + Narrow(folder));
    GtkFileFilter* current = gtk_file_chooser_get_filter(chooser);
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    for (GSList* f = filters; f != nullptr; f = f->next) {
        auto* filter = static_cast<GtkFileFilter*>(f->data);
        std::string line =
            std::string(filter == current ? "* " : "  ") + gtk_file_filter_get_name(filter) + ":";
        for (const char* name : offeredNames) {
            GtkFileFilterInfo info{};
            info.contains = GtkFileFilterFlags(GTK_FILE_FILTER_DISPLAY_NAME);
            info.display_name = name;
            if (gtk_file_filter_filter(filter, &info)) {
                line += std::string(" ") + name;
            }
        }
        Report(line);
    }
    g_slist_free(filters);
    gtk_dialog_response(GTK_DIALOG(dialog), answer->response);
    return FALSE;
}

void AskDialog(const std::string& initialFile, int initialFilter, gint response) {
    Report("dialog \"" + initialFile + "\" filter " + std::to_string(initialFilter) +
           (response == GTK_RESPONSE_ACCEPT ? " open" : " cancel"));
    DialogAnswer answer{response, !initialFile.empty()};
    g_timeout_add(50, InspectDialog, &answer);
    const std::string chosen = GuiOpenFileDialog("", initialFile, FirmwareFilter(), initialFilter);
    Report("returned \"" + chosen + "\"");
}

int Dialog() {
    AskDialog("fw/c.epp", 0, GTK_RESPONSE_ACCEPT);
    AskDialog("fw/прошивка.bin", 0, GTK_RESPONSE_ACCEPT);
    AskDialog("fw/a.bin", 0, GTK_RESPONSE_CANCEL);
    AskDialog("", 1, GTK_RESPONSE_CANCEL);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (!GuiStart(&argc, &argv)) {
        Report("no display");
        return 2;
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "fit") {
        return Fit();
    }
    if (mode == "dialog") {
        return Dialog();
    }
    if (mode == "drain" && argc > 2) {
        return Drain(argv[2]);
    }
    Report("usage: gui_probe fit | gui_probe drain DIR | gui_probe dialog");
    return 2;
}
