// The libusb-1.0 calls that the library uses, over the simulated bus. Its devices are those of
// the libusb-0.1 calls, with the same numbers: bus number and address from 1 as the bus adds them.
#include "bus_operations.h"
#include "sim_bus.h"

#include <libusb.h>

#include <cerrno>
#include <deque>
#include <vector>

struct libusb_context {
    int unused;
};

struct libusb_device {
    int number;
};

struct libusb_device_handle {
    int device;
};

namespace {

libusb_context context{};

// One record per simulated device, made when a scan first meets it; they live as long as the
// process, as a program may hold a device of an earlier bus.
std::deque<libusb_device>& Records() {
    static std::deque<libusb_device> records;
    return records;
}

libusb_device* RecordOf(int number) {
    std::deque<libusb_device>& records = Records();
    while (static_cast<int>(records.size()) <= number) {
        records.push_back(libusb_device{static_cast<int>(records.size())});
    }
    return &records[number];
}

// libusb-1.0's code for what the bus reports as a negative errno.
int Code(int result) {
    if (result >= 0) {
        return result;
    }
    switch (-result) {
    case EPIPE:
        return LIBUSB_ERROR_PIPE;
    case ENODEV:
        return LIBUSB_ERROR_NO_DEVICE;
    case ETIMEDOUT:
        return LIBUSB_ERROR_TIMEOUT;
    case EBUSY:
        return LIBUSB_ERROR_BUSY;
    case EACCES:
        return LIBUSB_ERROR_ACCESS;
    case ENOENT:
        return LIBUSB_ERROR_NOT_FOUND;
    case EINVAL:
        return LIBUSB_ERROR_INVALID_PARAM;
    case EIO:
        return LIBUSB_ERROR_IO;
    default:
        return LIBUSB_ERROR_OTHER;
    }
}

int NumberOf(const libusb_device_handle* handle) {
    return handle != nullptr ? handle->device : -1;
}

} // namespace

namespace sim {

int DeviceOfRecord(const void* record) {
    for (const libusb_device& device : Records()) {
        if (&device == record) {
            return device.number;
        }
    }
    return DeviceOfLibusb0Record(record);
}

} // namespace sim

int libusb_init(libusb_context** ctx) {
    sim::RunBeforeInit();
    sim::LogCall("libusb_init");
    if (ctx != nullptr) {
        *ctx = &context;
    }
    return LIBUSB_SUCCESS;
}

ssize_t libusb_get_device_list(libusb_context*, libusb_device*** list) {
    const std::vector<int> devices = sim::ConnectedDevices();
    auto* found = new libusb_device*[devices.size() + 1];
    for (std::size_t i = 0; i < devices.size(); ++i) {
        found[i] = RecordOf(devices[i]);
    }
    found[devices.size()] = nullptr;
    *list = found;
    return sim::LogCall("libusb_get_device_list", static_cast<int>(devices.size()));
}

void libusb_free_device_list(libusb_device** list, int) {
    delete[] list;
}

uint8_t libusb_get_bus_number(libusb_device* device) {
    return static_cast<uint8_t>(sim::BusOf(device->number) + 1);
}

uint8_t libusb_get_device_address(libusb_device* device) {
    return static_cast<uint8_t>(device->number + 1);
}

int libusb_get_device_descriptor(libusb_device* device, libusb_device_descriptor* descriptor) {
    const sim::DeviceSpec& description = sim::DescriptionOf(device->number);
    *descriptor = libusb_device_descriptor{};
    descriptor->bLength = LIBUSB_DT_DEVICE_SIZE;
    descriptor->bDescriptorType = LIBUSB_DT_DEVICE;
    descriptor->bcdUSB = 0x0200;
    descriptor->idVendor = description.idVendor;
    descriptor->idProduct = description.idProduct;
    descriptor->bNumConfigurations = static_cast<uint8_t>(description.configurations.size());
    return LIBUSB_SUCCESS;
}

namespace {

// A configuration descriptor with the storage its pointers refer to, freed as one.
struct ConfigStorage {
    libusb_config_descriptor config{};
    std::vector<libusb_interface> interfaces;
    std::vector<std::vector<libusb_interface_descriptor>> altSettings;
};

} // namespace

int libusb_get_config_descriptor(libusb_device* device, uint8_t index,
                                 libusb_config_descriptor** config) {
    const auto& configurations = sim::DescriptionOf(device->number).configurations;
    if (index >= configurations.size()) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    const auto& interfaces = configurations[index].interfaces;
    auto* storage = new ConfigStorage;
    storage->interfaces.assign(interfaces.size(), libusb_interface{});
    storage->altSettings.resize(interfaces.size());
    for (std::size_t i = 0; i < interfaces.size(); ++i) {
        auto& alts = storage->altSettings[i];
        alts.assign(interfaces[i].altSettings.size(), libusb_interface_descriptor{});
        for (std::size_t a = 0; a < alts.size(); ++a) {
            alts[a].bLength = LIBUSB_DT_INTERFACE_SIZE;
            alts[a].bDescriptorType = LIBUSB_DT_INTERFACE;
            alts[a].bInterfaceNumber = interfaces[i].altSettings[a];
            alts[a].bAlternateSetting = static_cast<uint8_t>(a);
            alts[a].bInterfaceClass = 0xFE; // application specific: DFU
            alts[a].bInterfaceSubClass = 0x01;
        }
        storage->interfaces[i].altsetting = alts.empty() ? nullptr : alts.data();
        storage->interfaces[i].num_altsetting = static_cast<int>(alts.size());
    }
    libusb_config_descriptor& c = storage->config;
    c.bLength = LIBUSB_DT_CONFIG_SIZE;
    c.bDescriptorType = LIBUSB_DT_CONFIG;
    c.bNumInterfaces = static_cast<uint8_t>(interfaces.size());
    c.bConfigurationValue = static_cast<uint8_t>(index + 1);
    c.interface = storage->interfaces.empty() ? nullptr : storage->interfaces.data();
    *config = &storage->config; // the first member: freed through it
    return LIBUSB_SUCCESS;
}

void libusb_free_config_descriptor(libusb_config_descriptor* config) {
    delete reinterpret_cast<ConfigStorage*>(config);
}

int libusb_open(libusb_device* device, libusb_device_handle** handle) {
    const int number = device != nullptr ? device->number : -1;
    if (sim::IsConnected(number) &&
        sim::DescriptionOf(number).reachedBy == sim::ReachedBy::Libusb0) {
        // Bound to a driver that libusb-1.0 does not speak: nothing reaches the device.
        sim::LogCall("libusb_open");
        return LIBUSB_ERROR_NOT_SUPPORTED;
    }
    if (!sim::OpenDevice("libusb_open", number)) {
        // A device that is there but refuses to open: on Linux, a device node without access.
        return sim::IsConnected(number) ? LIBUSB_ERROR_ACCESS : LIBUSB_ERROR_NO_DEVICE;
    }
    *handle = new libusb_device_handle{number};
    return LIBUSB_SUCCESS;
}

void libusb_close(libusb_device_handle* handle) {
    const int number = NumberOf(handle);
    delete handle;
    sim::CloseDevice("libusb_close", number);
}

int libusb_set_configuration(libusb_device_handle* handle, int configuration) {
    return Code(sim::SetConfiguration("libusb_set_configuration", NumberOf(handle), configuration));
}

int libusb_claim_interface(libusb_device_handle* handle, int interface) {
    return Code(sim::ClaimInterface("libusb_claim_interface", NumberOf(handle), interface));
}

int libusb_release_interface(libusb_device_handle* handle, int interface) {
    return Code(sim::ReleaseInterface("libusb_release_interface", NumberOf(handle), interface));
}

int libusb_reset_device(libusb_device_handle* handle) {
    return Code(sim::ResetDevice("libusb_reset_device", NumberOf(handle)));
}

int libusb_control_transfer(libusb_device_handle* handle, uint8_t requestType, uint8_t request,
                            uint16_t value, uint16_t index, unsigned char* data, uint16_t length,
                            unsigned int timeout) {
    return Code(sim::ControlTransfer(
        "libusb_control_transfer", NumberOf(handle),
        sim::ControlSetup{requestType, request, value, index, length, static_cast<int>(timeout)},
        data));
}

// The simulator's own texts for the codes it gives.
const char* libusb_strerror(int code) {
    switch (code) {
    case LIBUSB_SUCCESS:
        return "success (simulated)";
    case LIBUSB_ERROR_ACCESS:
        return "access refused (simulated)";
    case LIBUSB_ERROR_NO_DEVICE:
        return "device gone (simulated)";
    case LIBUSB_ERROR_TIMEOUT:
        return "timed out (simulated)";
    case LIBUSB_ERROR_PIPE:
        return "stalled (simulated)";
    case LIBUSB_ERROR_BUSY:
        return "busy (simulated)";
    case LIBUSB_ERROR_NOT_SUPPORTED:
        return "not supported (simulated)";
    default:
        return "failed (simulated)";
    }
}
