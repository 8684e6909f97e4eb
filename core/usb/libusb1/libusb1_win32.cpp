// libusb-1.0 on Windows: libusb-1.0.dll is loaded at run time, beside the program first, then on
// the system's search path (the order in which Windows looks for a DLL named without a folder),
// so that the program also starts where only libusb0.dll, or neither, is there.
#include "libusb1_binding.h"
#include "win32/dll_entry_points.h"

namespace {

// The entry points once the DLL and all of them are there; the DLL stays loaded until the
// process ends.
Libusb1Functions entry{};
bool loaded = false;

} // namespace

const Libusb1Functions* Libusb1Reach() {
    if (loaded) {
        return &entry;
    }
    loaded = LoadEntryPoints(L"libusb-1.0.dll", entry,
                             [](EntryPointResolver& resolve, Libusb1Functions& e) {
                                 resolve("libusb_init", e.init);
                                 resolve("libusb_get_device_list", e.getDeviceList);
                                 resolve("libusb_free_device_list", e.freeDeviceList);
                                 resolve("libusb_get_bus_number", e.getBusNumber);
                                 resolve("libusb_get_device_address", e.getDeviceAddress);
                                 resolve("libusb_get_device_descriptor", e.getDeviceDescriptor);
                                 resolve("libusb_get_config_descriptor", e.getConfigDescriptor);
                                 resolve("libusb_free_config_descriptor", e.freeConfigDescriptor);
                                 resolve("libusb_open", e.open);
                                 resolve("libusb_close", e.close);
                                 resolve("libusb_set_configuration", e.setConfiguration);
                                 resolve("libusb_claim_interface", e.claimInterface);
                                 resolve("libusb_release_interface", e.releaseInterface);
                                 resolve("libusb_reset_device", e.resetDevice);
                                 resolve("libusb_control_transfer", e.controlTransfer);
                                 resolve("libusb_strerror", e.strError);
                             });
    return loaded ? &entry : nullptr;
}
