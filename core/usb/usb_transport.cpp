#include "usb_transport.h"

#include "dfu_library_internal.h"
#include "dfu_requests.h"

#include <usb.h>

void UsbInit() {
    usb_init();
}

namespace {

// Every device of every bus in the order in which the USB library lists them; the walk ends
// early where `visit` returns false.
template <typename Visit> void WalkListedDevices(Visit visit) {
    for (usb_bus* bus = usb_get_busses(); bus != nullptr; bus = bus->next) {
        for (struct usb_device* device = bus->devices; device != nullptr; device = device->next) {
            if (!visit(bus, device)) {
                return;
            }
        }
    }
}

// The same, as the devices are now, not as an earlier scan left them.
template <typename Visit> void WalkScannedDevices(Visit visit) {
    usb_find_busses();
    usb_find_devices();
    WalkListedDevices(visit);
}

UsbIdPair IdsOf(const struct usb_device* device) {
    return UsbIdPair{device->descriptor.idProduct, device->descriptor.idVendor};
}

} // namespace

struct usb_device* UsbFindDevice(DeviceQuery* query) {
    if (query == nullptr) {
        return nullptr;
    }
    struct usb_device* result = nullptr;
    WalkScannedDevices([query, &result](usb_bus*, struct usb_device* device) {
        const UsbIdPair ids = IdsOf(device);
        if (query->productId != 0 || query->vendorId != 0) {
            // The walk goes on: the last exact match wins.
            if (ids.productId == query->productId && ids.vendorId == query->vendorId) {
                result = device;
            }
            return true;
        }
        for (const UsbIdPair& candidate : query->candidates) {
            if (candidate.productId == ids.productId && candidate.vendorId == ids.vendorId) {
                // From now on only devices with exactly these numbers can replace it.
                query->productId = ids.productId;
                query->vendorId = ids.vendorId;
                result = device;
                break;
            }
        }
        return true;
    });
    return result;
}

std::vector<UsbPlace> UsbListDevices() {
    std::vector<UsbPlace> places;
    WalkScannedDevices([&places](usb_bus* bus, struct usb_device* device) {
        places.push_back(UsbPlace{bus->dirname, device->filename, IdsOf(device)});
        return true;
    });
    return places;
}

struct usb_device* UsbFindDeviceAt(const std::string& busName, const std::string& deviceName,
                                   UsbIdPair* ids, UsbScan scan) {
    struct usb_device* found = nullptr;
    const auto visit = [&](usb_bus* bus, struct usb_device* device) {
        if (busName == bus->dirname && deviceName == device->filename) {
            *ids = IdsOf(device);
            found = device;
        }
        return found == nullptr;
    };
    if (scan == UsbScan::Fresh) {
        WalkScannedDevices(visit);
    } else {
        WalkListedDevices(visit);
    }
    return found;
}

int UsbFindInterfaceNumber(struct usb_device* device) {
    // libusb leaves config null when it could not read the descriptors a device announced.
    if (device == nullptr || device->config == nullptr) {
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

usb_dev_handle* UsbOpenDevice(struct usb_device* device, DfuDevice* dfu) {
    dfu->interfaceNumber = UsbFindInterfaceNumber(device);
    if (dfu->interfaceNumber < 0) {
        DfuSetLastError(DfuErrorUsbConfiguration);
        return nullptr;
    }
    dfu->usbHandle = usb_open(device);
    if (dfu->usbHandle == nullptr) {
        DfuSetLastError(DfuErrorUsbOpen);
        return nullptr;
    }
    DfuError error = DfuErrorNone;
    if (usb_set_configuration(dfu->usbHandle, UsbConfiguration) != 0) {
        error = DfuErrorUsbConfiguration;
    } else if (usb_claim_interface(dfu->usbHandle, dfu->interfaceNumber) != 0) {
        error = DfuErrorUsbConfiguration;
    } else if (DfuBringToIdle(dfu) == 0) {
        usb_release_interface(dfu->usbHandle, dfu->interfaceNumber);
        error = DfuErrorNoAnswer;
    }
    if (error != DfuErrorNone) {
        DfuSetLastError(error);
        UsbCloseHandle(dfu->usbHandle);
        dfu->usbHandle = nullptr;
        return nullptr;
    }
    return dfu->usbHandle;
}

int UsbCloseHandle(usb_dev_handle* handle) {
    if (handle != nullptr) {
        usb_close(handle);
    }
    return 0;
}

void UsbReleaseAndClose(DfuDevice* dfu) {
    usb_release_interface(dfu->usbHandle, dfu->interfaceNumber);
    usb_close(dfu->usbHandle);
}

int UsbReset(DfuDevice* dfu) {
    return usb_reset(dfu->usbHandle);
}

namespace {

int ControlTransfer(DfuDevice* dfu, int requestType, int request, int value, char* buffer,
                    int length) {
    if (dfu == nullptr || dfu->usbHandle == nullptr) {
        return 0;
    }
    return usb_control_msg(dfu->usbHandle, requestType, request, value, dfu->interfaceNumber,
                           buffer, length, UsbTimeoutMs);
}

} // namespace

int UsbControlIn(DfuDevice* dfu, int request, int value, std::uint8_t* buffer, int length) {
    return ControlTransfer(dfu, UsbClassInterfaceIn, request, value,
                           reinterpret_cast<char*>(buffer), length);
}

int UsbControlOut(DfuDevice* dfu, int request, int value, const std::uint8_t* buffer, int length) {
    // libusb-0.1 takes a non-const buffer in both directions; an OUT transfer only reads it.
    return ControlTransfer(dfu, UsbClassInterfaceOut, request, value,
                           reinterpret_cast<char*>(const_cast<std::uint8_t*>(buffer)), length);
}
