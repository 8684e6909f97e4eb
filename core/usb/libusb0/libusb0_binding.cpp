#include "libusb0_binding.h"

#include <usb.h>

namespace {

struct usb_device* DeviceOf(UsbBindingDevice* device) {
    return reinterpret_cast<struct usb_device*>(device);
}

usb_dev_handle* HandleOf(UsbBindingHandle* handle) {
    return reinterpret_cast<usb_dev_handle*>(handle);
}

bool Start() {
    if (!Libusb0Reach()) {
        return false;
    }
    usb_init();
    return true;
}

void Scan(UsbVisit visit, void* context) {
    usb_find_busses();
    usb_find_devices();
    for (usb_bus* bus = usb_get_busses(); bus != nullptr; bus = bus->next) {
        for (struct usb_device* device = bus->devices; device != nullptr; device = device->next) {
            const UsbScanned scanned{reinterpret_cast<UsbBindingDevice*>(device),
                                     bus->dirname,
                                     device->filename,
                                     {device->descriptor.idProduct, device->descriptor.idVendor}};
            if (!visit(context, scanned)) {
                return;
            }
        }
    }
}

int InterfaceNumber(UsbBindingDevice* found) {
    const struct usb_device* device = DeviceOf(found);
    // libusb leaves config null when it could not read the descriptors a device announced.
    if (device->config == nullptr) {
        return -1;
    }
    for (int c = 0; c < device->descriptor.bNumConfigurations; ++c) {
        const usb_config_descriptor& config = device->config[c];
        if (config.bNumInterfaces == 0 || config.interface == nullptr) {
            continue;
        }
        // The class is not examined: the first interface with an alternate setting is taken.
        const usb_interface& first = config.interface[0];
        if (first.num_altsetting > 0 && first.altsetting != nullptr) {
            return first.altsetting[0].bInterfaceNumber;
        }
    }
    return -1;
}

UsbBindingHandle* Open(UsbBindingDevice* device) {
    return reinterpret_cast<UsbBindingHandle*>(usb_open(DeviceOf(device)));
}

int SetConfiguration(UsbBindingHandle* handle, int configuration) {
    return usb_set_configuration(HandleOf(handle), configuration);
}

int ClaimInterface(UsbBindingHandle* handle, int number) {
    return usb_claim_interface(HandleOf(handle), number);
}

int ReleaseInterface(UsbBindingHandle* handle, int number) {
    return usb_release_interface(HandleOf(handle), number);
}

int Reset(UsbBindingHandle* handle) {
    return usb_reset(HandleOf(handle));
}

int ControlTransfer(UsbBindingHandle* handle, int requestType, int request, int value, int index,
                    std::uint8_t* buffer, int length, int timeoutMs) {
    return usb_control_msg(HandleOf(handle), requestType, request, value, index,
                           reinterpret_cast<char*>(buffer), length, timeoutMs);
}

void Close(UsbBindingHandle* handle) {
    usb_close(HandleOf(handle));
}

// libusb-0.1 gives no reason for a failed open.
UsbAccessCheck TryOpen(UsbBindingDevice* device) {
    usb_dev_handle* handle = usb_open(DeviceOf(device));
    if (handle == nullptr) {
        return UsbAccessCheck{UsbAccess::Refused, nullptr};
    }
    usb_close(handle);
    return UsbAccessCheck{UsbAccess::Usable, nullptr};
}

} // namespace

const UsbBinding Libusb0Binding = {
    .name = "libusb-0.1",
    .start = Start,
    .scan = Scan,
    .interfaceNumber = InterfaceNumber,
    .open = Open,
    .setConfiguration = SetConfiguration,
    .claimInterface = ClaimInterface,
    .releaseInterface = ReleaseInterface,
    .reset = Reset,
    .controlTransfer = ControlTransfer,
    .close = Close,
    .tryOpen = TryOpen,
};
