// The libusb-1.0 binding: libusb-1.0's calls behind the transport's table. They are made through
// one record of entry points whose types come from libusb-1.0's own header; how the record is
// filled is linked in separately: from the linked library on Linux (libusb1_linked.cpp), from the
// simulated bus in the tests.
#pragma once

#include "usb_transport.h"

#include <libusb.h>

struct Libusb1Functions {
    decltype(&libusb_init) init;
    decltype(&libusb_get_device_list) getDeviceList;
    decltype(&libusb_free_device_list) freeDeviceList;
    decltype(&libusb_get_bus_number) getBusNumber;
    decltype(&libusb_get_device_address) getDeviceAddress;
    decltype(&libusb_get_device_descriptor) getDeviceDescriptor;
    decltype(&libusb_get_config_descriptor) getConfigDescriptor;
    decltype(&libusb_free_config_descriptor) freeConfigDescriptor;
    decltype(&libusb_open) open;
    decltype(&libusb_close) close;
    decltype(&libusb_set_configuration) setConfiguration;
    decltype(&libusb_claim_interface) claimInterface;
    decltype(&libusb_release_interface) releaseInterface;
    decltype(&libusb_reset_device) resetDevice;
    decltype(&libusb_control_transfer) controlTransfer;
    decltype(&libusb_strerror) strError;
};

extern const UsbBinding Libusb1Binding;

// The entry points of libusb-1.0; nullptr when the library cannot be used.
const Libusb1Functions* Libusb1Reach();
