// The system's file for a USB device, where it has one: libusb-0.1 opens a device node that the
// user may only read without complaint, so a missing write access shows only here.
#pragma once

#include <string>

// False when the device at that place has a device node that this user may not write to.
bool UsbDeviceNodeWritable(const std::string& bus, const std::string& device);
