#include "libusb1_binding.h"

#include <cstdio>

namespace {

// What the binding holds between calls: the entry points, the library's context and the device
// list of the last scan, whose devices stay valid until the next scan (an open handle holds its
// device on its own).
struct State {
    const Libusb1Functions* call = nullptr;
    libusb_context* context = nullptr;
    libusb_device** scanned = nullptr;
};
State state;

libusb_device* DeviceOf(UsbBindingDevice* device) {
    return reinterpret_cast<libusb_device*>(device);
}

libusb_device_handle* HandleOf(UsbBindingHandle* handle) {
    return reinterpret_cast<libusb_device_handle*>(handle);
}

bool Start() {
    const Libusb1Functions* call = Libusb1Reach();
    if (call == nullptr) {
        return false;
    }
    // One context for the whole run, however often the library is started.
    if (state.context == nullptr) {
        libusb_context* context = nullptr;
        if (call->init(&context) != LIBUSB_SUCCESS) {
            return false;
        }
        state.context = context;
    }
    state.call = call;
    return true;
}

// Bus and device as libusb-0.1 names them on Linux: bus number and device address, three digits.
struct PlaceNames {
    char bus[8];
    char device[8];
};

PlaceNames NamesOf(libusb_device* device) {
    PlaceNames names{};
    std::snprintf(names.bus, sizeof names.bus, "%03u", state.call->getBusNumber(device));
    std::snprintf(names.device, sizeof names.device, "%03u", state.call->getDeviceAddress(device));
    return names;
}

void Scan(UsbVisit visit, void* context) {
    if (state.scanned != nullptr) {
        state.call->freeDeviceList(state.scanned, 1);
        state.scanned = nullptr;
    }
    libusb_device** list = nullptr;
    const ssize_t count = state.call->getDeviceList(state.context, &list);
    if (count < 0) {
        return;
    }
    state.scanned = list;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (state.call->getDeviceDescriptor(list[i], &descriptor) != LIBUSB_SUCCESS) {
            continue;
        }
        const PlaceNames names = NamesOf(list[i]);
        const UsbScanned scanned{reinterpret_cast<UsbBindingDevice*>(list[i]),
                                 names.bus,
                                 names.device,
                                 {descriptor.idProduct, descriptor.idVendor}};
        if (!visit(context, scanned)) {
            return;
        }
    }
}

// The first interface with an alternate setting of the first configuration that has one, as
// the libusb-0.1 binding takes it; -1 also when a configuration cannot be read.
int InterfaceNumber(UsbBindingDevice* found) {
    libusb_device* device = DeviceOf(found);
    libusb_device_descriptor descriptor{};
    if (state.call->getDeviceDescriptor(device, &descriptor) != LIBUSB_SUCCESS) {
        return -1;
    }
    for (int c = 0; c < descriptor.bNumConfigurations; ++c) {
        libusb_config_descriptor* config = nullptr;
        if (state.call->getConfigDescriptor(device, static_cast<std::uint8_t>(c), &config) !=
            LIBUSB_SUCCESS) {
            return -1;
        }
        int number = -1;
        if (config->bNumInterfaces > 0 && config->interface != nullptr) {
            const libusb_interface& first = config->interface[0];
            if (first.num_altsetting > 0 && first.altsetting != nullptr) {
                number = first.altsetting[0].bInterfaceNumber;
            }
        }
        state.call->freeConfigDescriptor(config);
        if (number >= 0) {
            return number;
        }
    }
    return -1;
}

UsbBindingHandle* Open(UsbBindingDevice* device) {
    libusb_device_handle* handle = nullptr;
    if (state.call->open(DeviceOf(device), &handle) != LIBUSB_SUCCESS) {
        return nullptr;
    }
    return reinterpret_cast<UsbBindingHandle*>(handle);
}

int SetConfiguration(UsbBindingHandle* handle, int configuration) {
    return state.call->setConfiguration(HandleOf(handle), configuration);
}

int ClaimInterface(UsbBindingHandle* handle, int number) {
    return state.call->claimInterface(HandleOf(handle), number);
}

int ReleaseInterface(UsbBindingHandle* handle, int number) {
    return state.call->releaseInterface(HandleOf(handle), number);
}

int Reset(UsbBindingHandle* handle) {
    return state.call->resetDevice(HandleOf(handle));
}

// The setup fields are the bytes and words of the request; a short transfer gives its length,
// a stall, timeout or vanished device a negative code, as libusb-0.1 does.
int ControlTransfer(UsbBindingHandle* handle, int requestType, int request, int value, int index,
                    std::uint8_t* buffer, int length, int timeoutMs) {
    return state.call->controlTransfer(
        HandleOf(handle), static_cast<std::uint8_t>(requestType),
        static_cast<std::uint8_t>(request), static_cast<std::uint16_t>(value),
        static_cast<std::uint16_t>(index), buffer, static_cast<std::uint16_t>(length),
        static_cast<unsigned>(timeoutMs));
}

void Close(UsbBindingHandle* handle) {
    state.call->close(HandleOf(handle));
}

UsbAccessCheck TryOpen(UsbBindingDevice* device) {
    libusb_device_handle* handle = nullptr;
    const int result = state.call->open(DeviceOf(device), &handle);
    if (result == LIBUSB_ERROR_ACCESS) {
        return UsbAccessCheck{UsbAccess::NoAccess, nullptr};
    }
    if (result != LIBUSB_SUCCESS) {
        return UsbAccessCheck{UsbAccess::Refused, state.call->strError(result)};
    }
    state.call->close(handle);
    return UsbAccessCheck{UsbAccess::Usable, nullptr};
}

} // namespace

const UsbBinding Libusb1Binding = {
    .name = "libusb-1.0",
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
