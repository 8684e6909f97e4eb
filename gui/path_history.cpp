#include "path_history.h"

#include "controls.h"
#include "gui.h"

void AddPathToHistory(const std::string& path) {
    for (int i = 0; i < GuiCountItems(PathCombo);) {
        if (GuiItemText(PathCombo, i) == path) {
            GuiRemoveItem(PathCombo, i);
        } else {
            ++i;
        }
    }
    GuiInsertItem(PathCombo, 0, path);
    GuiSetState(PathCombo, 0);
}
