#include "startup.h"

#include "controls.h"
#include "dfu.h"
#include "gui.h"
#include "main_window.h"
#include "settings.h"
#include "texts.h"

int RunProgram(int argc, char** argv) {
    if (!GuiStart(&argc, &argv)) {
        return 1; // no display to show anything on
    }
    if (DfuInitLibrary() == 0) {
        GuiMessageBox(AppTitle, UserText(TextId::UsbLibraryFailure));
        GuiShutdown();
        return 0;
    }
    BuildMainWindow(0, 0, 342, 330);
    PrepareMainWindow();
#ifdef _WIN32
    GuiSetTitle(GuiGetTitle() + "  x64");
#endif
    RunEventLoop();
    SaveSettings(SettingsSavePath());
    GuiShutdown();
    return 0;
}
