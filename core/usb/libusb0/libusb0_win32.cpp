// libusb-win32 on Windows: libusb0.dll is loaded at run time, so a machine without the driver
// package still starts the program and learns from DfuInitLibrary that there is no USB library.
// The eleven calls jump through the entry points found in the DLL.
#include "libusb0_binding.h"

#include <usb.h>

#include "win32/dll_entry_points.h"

namespace {

struct EntryPoints {
    decltype(&usb_init) init;
    decltype(&usb_find_busses) findBusses;
    decltype(&usb_find_devices) findDevices;
    decltype(&usb_get_busses) getBusses;
    decltype(&usb_open) open;
    decltype(&usb_close) close;
    decltype(&usb_set_configuration) setConfiguration;
    decltype(&usb_claim_interface) claimInterface;
    decltype(&usb_release_interface) releaseInterface;
    decltype(&usb_reset) reset;
    decltype(&usb_control_msg) controlMsg;
};

// Filled once the DLL and all eleven entry points are there; the DLL stays loaded until the
// process ends.
EntryPoints entry{};
bool loaded = false;

} // namespace

bool Libusb0Reach() {
    if (loaded) {
        return true;
    }
    loaded =
        LoadEntryPoints(L"libusb0.dll", entry, [](EntryPointResolver& resolve, EntryPoints& e) {
            resolve("usb_init", e.init);
            resolve("usb_find_busses", e.findBusses);
            resolve("usb_find_devices", e.findDevices);
            resolve("usb_get_busses", e.getBusses);
            resolve("usb_open", e.open);
            resolve("usb_close", e.close);
            resolve("usb_set_configuration", e.setConfiguration);
            resolve("usb_claim_interface", e.claimInterface);
            resolve("usb_release_interface", e.releaseInterface);
            resolve("usb_reset", e.reset);
            resolve("usb_control_msg", e.controlMsg);
        });
    return loaded;
}

// The binding calls these only after Libusb0Reach has succeeded.

void usb_init() {
    entry.init();
}

int usb_find_busses() {
    return entry.findBusses();
}

int usb_find_devices() {
    return entry.findDevices();
}

struct usb_bus* usb_get_busses() {
    return entry.getBusses();
}

usb_dev_handle* usb_open(struct usb_device* dev) {
    return entry.open(dev);
}

int usb_close(usb_dev_handle* dev) {
    return entry.close(dev);
}

int usb_set_configuration(usb_dev_handle* dev, int configuration) {
    return entry.setConfiguration(dev, configuration);
}

int usb_claim_interface(usb_dev_handle* dev, int number) {
    return entry.claimInterface(dev, number);
}

int usb_release_interface(usb_dev_handle* dev, int number) {
    return entry.releaseInterface(dev, number);
}

int usb_reset(usb_dev_handle* dev) {
    return entry.reset(dev);
}

int usb_control_msg(usb_dev_handle* dev, int requesttype, int request, int value, int index,
                    char* bytes, int size, int timeout) {
    return entry.controlMsg(dev, requesttype, request, value, index, bytes, size, timeout);
}
