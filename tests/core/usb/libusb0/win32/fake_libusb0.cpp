// A stand-in libusb0.dll for the binding tests: one bus with one device, and calls that answer
// with what they were given, so a test sees every argument and result pass the trampolines.
// Built a second time without usb_reset, as an old or foreign libusb0.dll would be.
#include <usb.h>

#include <cstring>

#define EXPORT extern "C" __declspec(dllexport)

namespace {

usb_interface_descriptor alternate{};
usb_interface interfaces{&alternate, 1};
usb_config_descriptor configuration{};
usb_device device{};
usb_bus bus{};
char handle; // any address will do: only this DLL looks at it

} // namespace

EXPORT void usb_init() {
    alternate.bInterfaceNumber = 3;
    configuration.bNumInterfaces = 1;
    configuration.interface = &interfaces;
    std::strcpy(bus.dirname, "bus-0");
    std::strcpy(device.filename, "device-0");
    device.descriptor.idVendor = 0x03EB;
    device.descriptor.idProduct = 0x2FF4;
    device.descriptor.bNumConfigurations = 1;
    device.config = &configuration;
    device.bus = &bus;
    bus.devices = &device;
    bus.location = 0x12345678;
}

EXPORT int usb_find_busses() {
    return 1;
}

EXPORT int usb_find_devices() {
    return 2;
}

EXPORT usb_bus* usb_get_busses() {
    return &bus;
}

EXPORT usb_dev_handle* usb_open(usb_device* dev) {
    return dev == &device ? reinterpret_cast<usb_dev_handle*>(&handle) : nullptr;
}

EXPORT int usb_close(usb_dev_handle* dev) {
    return dev == reinterpret_cast<usb_dev_handle*>(&handle) ? 0 : -22;
}

EXPORT int usb_set_configuration(usb_dev_handle*, int configuration) {
    return -configuration;
}

EXPORT int usb_claim_interface(usb_dev_handle*, int interface) {
    return -100 - interface;
}

EXPORT int usb_release_interface(usb_dev_handle*, int interface) {
    return -200 - interface;
}

#ifndef FAKE_WITHOUT_RESET
EXPORT int usb_reset(usb_dev_handle*) {
    return -5;
}
#endif

// The bytes come back with the setup written over their start, and the result is their count.
EXPORT int usb_control_msg(usb_dev_handle*, int requesttype, int request, int value, int index,
                           char* bytes, int size, int timeout) {
    const int setup[] = {requesttype, request, value, index, timeout};
    if (bytes != nullptr && size >= static_cast<int>(sizeof setup)) {
        std::memcpy(bytes, setup, sizeof setup);
    }
    return size;
}
