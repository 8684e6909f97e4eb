// Binding of the USB library for the platform: true when its calls can be used.
// Linux links libusb-0.1 and always succeeds; Windows loads libusb0.dll at run time;
// the simulator can pretend the library is missing.
#pragma once

bool UsbLibraryLoad();
