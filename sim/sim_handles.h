// Handles on the simulated bus taken by hand, for tests that drive one layer of the library
// without opening through it. They make the calls a program would through the program's first
// USB binding, so the bus logs them.
#pragma once

#include "usb_transport.h"

namespace sim {

// Starts the binding, scans the bus and opens the first device it lists (libusb-0.1: usb_init,
// usb_find_busses, usb_find_devices, usb_get_busses, usb_open) for interface 0; no handle when
// there is none.
UsbConnection OpenFirstDevice();
int ClaimInterface(const UsbConnection& connection, int number);
int ReleaseInterface(const UsbConnection& connection, int number);
void CloseHandle(const UsbConnection& connection);

} // namespace sim
