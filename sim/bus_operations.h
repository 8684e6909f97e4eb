// What the simulated bus does for each call of a USB library, shared by the libusb-0.1 calls
// (usb_sim.cpp) and the libusb-1.0 calls (usb_sim_libusb1.cpp). Each is logged under the name
// of the library's function that made it; results are given, and logged, as libusb-0.1 gives
// them (bytes or 0, a negative errno), whichever library asked.
#pragma once

#include "sim_bus.h"

#include <cstdint>
#include <vector>

namespace sim {

std::vector<int> ConnectedDevices(); // the devices on the bus now, bus by bus
bool IsConnected(int device);        // false also for no device (-1)
int BusOf(int device);               // from 0
const DeviceSpec& DescriptionOf(int device);

int DeviceOfLibusb0Record(const void* record); // -1 when it is none of the usb_device records
// The first call of either library (usb_init, libusb_init): what BeforeInit left to run.
void RunBeforeInit();
int LogCall(const char* name, int result = 0); // a call that the bus only notes
bool OpenDevice(const char* name, int device); // true when a handle was opened
int CloseDevice(const char* name, int device); // a device of -1: no handle
int SetConfiguration(const char* name, int device, int configuration);
int ClaimInterface(const char* name, int device, int interface);
int ReleaseInterface(const char* name, int device, int interface);
int ResetDevice(const char* name, int device);
// `bytes` holds what is sent, or receives the reply, setup.length bytes.
int ControlTransfer(const char* name, int device, const ControlSetup& setup, std::uint8_t* bytes);

} // namespace sim
