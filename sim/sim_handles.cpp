#include "sim_handles.h"

namespace sim {

UsbConnection OpenFirstDevice() {
    const UsbBinding* binding = UsbBindings().front();
    if (!binding->start()) {
        return UsbConnection{binding, nullptr, 0};
    }
    UsbBindingDevice* first = nullptr;
    binding->scan(
        [](void* context, const UsbScanned& scanned) {
            *static_cast<UsbBindingDevice**>(context) = scanned.device;
            return false;
        },
        &first);
    return UsbConnection{binding, first != nullptr ? binding->open(first) : nullptr, 0};
}

int ClaimInterface(const UsbConnection& connection, int number) {
    return connection.binding->claimInterface(connection.handle, number);
}

int ReleaseInterface(const UsbConnection& connection, int number) {
    return connection.binding->releaseInterface(connection.handle, number);
}

void CloseHandle(const UsbConnection& connection) {
    connection.binding->close(connection.handle);
}

} // namespace sim
