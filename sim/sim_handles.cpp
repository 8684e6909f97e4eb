#include "sim_handles.h"

#include <usb.h>

namespace sim {

usb_dev_handle* OpenFirstDevice() {
    usb_find_busses();
    usb_find_devices();
    usb_bus* bus = usb_get_busses();
    if (bus == nullptr || bus->devices == nullptr) {
        return nullptr;
    }
    return usb_open(bus->devices);
}

int ClaimInterface(usb_dev_handle* handle, int number) {
    return usb_claim_interface(handle, number);
}

int ReleaseInterface(usb_dev_handle* handle, int number) {
    return usb_release_interface(handle, number);
}

void CloseHandle(usb_dev_handle* handle) {
    usb_close(handle);
}

} // namespace sim
