// Handles on the simulated bus taken by hand, for tests that drive one layer of the library
// without opening through it. They make the libusb calls a program would, so the bus logs them.
#pragma once

struct usb_dev_handle;

namespace sim {

// Scans the bus and opens the first device of the first bus (usb_find_busses, usb_find_devices,
// usb_get_busses, usb_open); nullptr when there is none.
usb_dev_handle* OpenFirstDevice();
int ClaimInterface(usb_dev_handle* handle, int number);
int ReleaseInterface(usb_dev_handle* handle, int number);
void CloseHandle(usb_dev_handle* handle);

} // namespace sim
