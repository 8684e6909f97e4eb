// Loads a libusb-1.0.dll as the programs will, resolves every libusb-1.0 entry point they
// call, then starts the library and lists the devices it sees:
//
//   libusb_dll_probe DLL
//
// Prints "entry points: N" or a "missing: NAME" line for each one the DLL lacks, then
// "devices: N, DFU vendor: M" (M of them with the bootloaders' vendor id).
// Exit status 0, 1 when the DLL does not load, 2 when an entry point is missing, 3 when the
// library does not start or list, 4 for a wrong call.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <libusb.h>

#include "chip_catalogue.h"

#include <cstdio>

namespace {

constexpr const char* ENTRY_POINTS[] = {
    "libusb_init",
    "libusb_exit",
    "libusb_get_device_list",
    "libusb_free_device_list",
    "libusb_get_device_descriptor",
    "libusb_get_config_descriptor",
    "libusb_free_config_descriptor",
    "libusb_get_bus_number",
    "libusb_get_device_address",
    "libusb_open",
    "libusb_close",
    "libusb_set_configuration",
    "libusb_claim_interface",
    "libusb_release_interface",
    "libusb_reset_device",
    "libusb_control_transfer",
    "libusb_error_name",
    "libusb_strerror",
};

// The function of that name, with the type libusb.h gives it.
template <typename Function> Function* Resolve(HMODULE dll, const char* name) {
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: libusb_dll_probe DLL\n");
        return 4;
    }
    HMODULE dll = LoadLibraryW(argv[1]);
    if (dll == nullptr) {
        std::printf("not loaded: error %lu\n", GetLastError());
        return 1;
    }
    int missing = 0;
    for (const char* name : ENTRY_POINTS) {
        if (GetProcAddress(dll, name) == nullptr) {
            std::printf("missing: %s\n", name);
            ++missing;
        }
    }
    if (missing > 0) {
        return 2;
    }
    std::printf("entry points: %zu\n", std::size(ENTRY_POINTS));

    auto* init = Resolve<decltype(libusb_init)>(dll, "libusb_init");
    auto* exit = Resolve<decltype(libusb_exit)>(dll, "libusb_exit");
    auto* get_device_list =
        Resolve<decltype(libusb_get_device_list)>(dll, "libusb_get_device_list");
    auto* free_device_list =
        Resolve<decltype(libusb_free_device_list)>(dll, "libusb_free_device_list");
    auto* get_device_descriptor =
        Resolve<decltype(libusb_get_device_descriptor)>(dll, "libusb_get_device_descriptor");
    auto* error_name = Resolve<decltype(libusb_error_name)>(dll, "libusb_error_name");

    libusb_context* context = nullptr;
    if (const int status = init(&context); status != LIBUSB_SUCCESS) {
        std::printf("libusb_init: %s\n", error_name(status));
        return 3;
    }
    libusb_device** devices = nullptr;
    const ssize_t count = get_device_list(context, &devices);
    if (count < 0) {
        std::printf("libusb_get_device_list: %s\n", error_name(static_cast<int>(count)));
        exit(context);
        return 3;
    }
    int dfu_vendor = 0;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (get_device_descriptor(devices[i], &descriptor) == LIBUSB_SUCCESS &&
            descriptor.idVendor == DFU_VENDOR_ID) {
            ++dfu_vendor;
        }
    }
    free_device_list(devices, 1);
    exit(context);
    std::printf("devices: %zd, DFU vendor: %d\n", count, dfu_vendor);
    return 0;
}
