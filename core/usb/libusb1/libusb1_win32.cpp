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
    const HMODULE module = LoadLibraryW(L"libusb-1.0.dll");
    if (module == nullptr) {
        return nullptr;
    }
    Libusb1Functions found{};
    bool complete = ResolveEntryPoint(module, "libusb_init", found.init);
    complete = ResolveEntryPoint(module, "libusb_get_device_list", found.getDeviceList) && complete;
    complete =
        ResolveEntryPoint(module, "libusb_free_device_list", found.freeDeviceList) && complete;
    complete = ResolveEntryPoint(module, "libusb_get_bus_number", found.getBusNumber) && complete;
    complete =
        ResolveEntryPoint(module, "libusb_get_device_address", found.getDeviceAddress) && complete;
    complete =
        ResolveEntryPoint(module, "libusb_get_device_descriptor", found.getDeviceDescriptor) &&
        complete;
    complete =
        ResolveEntryPoint(module, "libusb_get_config_descriptor", found.getConfigDescriptor) &&
        complete;
    complete =
        ResolveEntryPoint(module, "libusb_free_config_descriptor", found.freeConfigDescriptor) &&
        complete;
    complete = ResolveEntryPoint(module, "libusb_open", found.open) && complete;
    complete = ResolveEntryPoint(module, "libusb_close", found.close) && complete;
    complete =
        ResolveEntryPoint(module, "libusb_set_configuration", found.setConfiguration) && complete;
    complete =
        ResolveEntryPoint(module, "libusb_claim_interface", found.claimInterface) && complete;
    complete =
        ResolveEntryPoint(module, "libusb_release_interface", found.releaseInterface) && complete;
    complete = ResolveEntryPoint(module, "libusb_reset_device", found.resetDevice) && complete;
    complete =
        ResolveEntryPoint(module, "libusb_control_transfer", found.controlTransfer) && complete;
    complete = ResolveEntryPoint(module, "libusb_strerror", found.strError) && complete;
    if (!complete) {
        // Not libusb-1.0, or too old a one: as if it were not there, so libusb0.dll still serves.
        FreeLibrary(module);
        return nullptr;
    }
    entry = found;
    loaded = true;
    return &entry;
}
