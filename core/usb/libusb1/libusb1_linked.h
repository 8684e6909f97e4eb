// libusb-1.0's entry points as the program links them.
#pragma once

#include "libusb1_binding.h"

inline Libusb1Functions Libusb1LinkedFunctions() {
    return Libusb1Functions{
        .init = &libusb_init,
        .getDeviceList = &libusb_get_device_list,
        .freeDeviceList = &libusb_free_device_list,
        .getBusNumber = &libusb_get_bus_number,
        .getDeviceAddress = &libusb_get_device_address,
        .getDeviceDescriptor = &libusb_get_device_descriptor,
        .getConfigDescriptor = &libusb_get_config_descriptor,
        .freeConfigDescriptor = &libusb_free_config_descriptor,
        .open = &libusb_open,
        .close = &libusb_close,
        .setConfiguration = &libusb_set_configuration,
        .claimInterface = &libusb_claim_interface,
        .releaseInterface = &libusb_release_interface,
        .resetDevice = &libusb_reset_device,
        .controlTransfer = &libusb_control_transfer,
        .strError = &libusb_strerror,
    };
}
