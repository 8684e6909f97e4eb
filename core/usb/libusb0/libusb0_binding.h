// The libusb-0.1 binding: the calls of libusb-0.1's interface behind the transport's table.
// How the calls are reached is linked in separately: the system library on Linux
// (libusb0_linked.cpp), libusb0.dll loaded at run time on Windows (libusb0_win32.cpp), the
// simulated bus in the tests.
#pragma once

#include "usb_transport.h"

extern const UsbBinding Libusb0Binding;

// True when libusb-0.1's calls can be used.
bool Libusb0Reach();
