// A stand-in libusb-1.0.dll for the binding tests: one device on bus 2 at address 7, and calls
// that answer with what they were given, so a test sees every argument and result pass the
// record of entry points. Built a second time without libusb_reset_device, as a DLL that is not
// libusb-1.0 (or too old a one) would be.
#include <libusb.h>

#include <cstring>

#define EXPORT extern "C" __declspec(dllexport)

struct libusb_context {
    int unused;
};
struct libusb_device {
    int unused;
};
struct libusb_device_handle {
    int unused;
};

namespace {

libusb_context context;
libusb_device device;
libusb_device* list[] = {&device, nullptr};
libusb_device_handle handle;
libusb_interface_descriptor alternate{};
libusb_interface interfaces{&alternate, 1};
libusb_config_descriptor configuration{};

} // namespace

EXPORT int LIBUSB_CALL libusb_init(libusb_context** ctx) {
    *ctx = &context;
    return LIBUSB_SUCCESS;
}

EXPORT ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context* ctx, libusb_device*** found) {
    *found = list;
    return ctx == &context ? 1 : LIBUSB_ERROR_INVALID_PARAM;
}

EXPORT void LIBUSB_CALL libusb_free_device_list(libusb_device**, int) {}

EXPORT uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device*) {
    return 2;
}

EXPORT uint8_t LIBUSB_CALL libusb_get_device_address(libusb_device*) {
    return 7;
}

EXPORT int LIBUSB_CALL libusb_get_device_descriptor(libusb_device*,
                                                    libusb_device_descriptor* descriptor) {
    *descriptor = libusb_device_descriptor{};
    descriptor->idVendor = 0x03EB;
    descriptor->idProduct = 0x2FF4;
    descriptor->bNumConfigurations = 1;
    return LIBUSB_SUCCESS;
}

EXPORT int LIBUSB_CALL libusb_get_config_descriptor(libusb_device*, uint8_t index,
                                                    libusb_config_descriptor** config) {
    alternate.bInterfaceNumber = 3;
    configuration.bNumInterfaces = 1;
    configuration.interface = &interfaces;
    *config = &configuration;
    return index == 0 ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
}

EXPORT void LIBUSB_CALL libusb_free_config_descriptor(libusb_config_descriptor*) {}

EXPORT int LIBUSB_CALL libusb_open(libusb_device* dev, libusb_device_handle** opened) {
    *opened = &handle;
    return dev == &device ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

EXPORT void LIBUSB_CALL libusb_close(libusb_device_handle*) {}

EXPORT int LIBUSB_CALL libusb_set_configuration(libusb_device_handle*, int configuration) {
    return -configuration;
}

EXPORT int LIBUSB_CALL libusb_claim_interface(libusb_device_handle*, int interface) {
    return -100 - interface;
}

EXPORT int LIBUSB_CALL libusb_release_interface(libusb_device_handle*, int interface) {
    return -200 - interface;
}

#ifndef FAKE_WITHOUT_RESET
EXPORT int LIBUSB_CALL libusb_reset_device(libusb_device_handle*) {
    return LIBUSB_ERROR_NOT_FOUND;
}
#endif

// The bytes come back with the setup written over their start, and the result is their count.
EXPORT int LIBUSB_CALL libusb_control_transfer(libusb_device_handle*, uint8_t requestType,
                                               uint8_t request, uint16_t value, uint16_t index,
                                               unsigned char* data, uint16_t length,
                                               unsigned int timeout) {
    const unsigned setup[] = {requestType, request, value, index, timeout};
    if (data != nullptr && length >= sizeof setup) {
        std::memcpy(data, setup, sizeof setup);
    }
    return length;
}

EXPORT const char* LIBUSB_CALL libusb_strerror(int) {
    return "stand-in";
}
