// The main window: its controls, the event loop and browsing.
#pragma once

void BuildMainWindow(int x, int y, int width, int height);
void PrepareMainWindow();
void RunEventLoop(); // until the close request
void Browse();
