// The simulated bus, and the eleven libusb-0.1 calls over it.
#include "bus_operations.h"
#include "sim_bus.h"

#include <usb.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

struct usb_dev_handle {
    int device;
};

struct usb_bus* usb_busses = nullptr;

namespace sim {
namespace {

// Several threads may drive several devices at once: the bus's lists, the call log and the open
// handles are kept under one lock, while a device's transfers run outside it (a transfer may
// pause for TARVIK_SIM_DELAY_MS), each device's model touched only by the thread that drives it.
// A device as libusb shows it, with the descriptor storage its pointers refer to.
struct SimDevice {
    DeviceSpec description;
    int bus = 0;
    bool connected = true;
    bool claimed = false;
    struct usb_device record {};
    std::vector<usb_config_descriptor> configs;
    std::vector<std::vector<usb_interface>> interfaces;
    std::vector<std::vector<std::vector<usb_interface_descriptor>>> altSettings;
};

struct Bus {
    std::deque<usb_bus> busses;
    std::deque<SimDevice> devices;
    std::vector<BusCall> calls;
    int openHandles = 0;
    bool libraryMissing = false;
    std::function<void(const BusCall&)> observer;
    std::function<void()> beforeInit;
};

Bus& bus() {
    static Bus instance;
    return instance;
}

std::recursive_mutex& busLock() {
    static std::recursive_mutex lock;
    return lock;
}

using Locked = std::lock_guard<std::recursive_mutex>;

void BuildDescriptors(SimDevice& d) {
    const auto& configurations = d.description.configurations;
    d.configs.assign(configurations.size(), usb_config_descriptor{});
    d.interfaces.resize(configurations.size());
    d.altSettings.resize(configurations.size());
    for (std::size_t c = 0; c < configurations.size(); ++c) {
        const auto& interfaces = configurations[c].interfaces;
        d.interfaces[c].assign(interfaces.size(), usb_interface{});
        d.altSettings[c].resize(interfaces.size());
        for (std::size_t i = 0; i < interfaces.size(); ++i) {
            auto& alts = d.altSettings[c][i];
            alts.assign(interfaces[i].altSettings.size(), usb_interface_descriptor{});
            for (std::size_t a = 0; a < alts.size(); ++a) {
                alts[a].bLength = USB_DT_INTERFACE_SIZE;
                alts[a].bDescriptorType = USB_DT_INTERFACE;
                alts[a].bInterfaceNumber = interfaces[i].altSettings[a];
                alts[a].bAlternateSetting = static_cast<std::uint8_t>(a);
                alts[a].bInterfaceClass = 0xFE; // application specific: DFU
                alts[a].bInterfaceSubClass = 0x01;
            }
            d.interfaces[c][i].altsetting = alts.empty() ? nullptr : alts.data();
            d.interfaces[c][i].num_altsetting = static_cast<int>(alts.size());
        }
        d.configs[c].bLength = USB_DT_CONFIG_SIZE;
        d.configs[c].bDescriptorType = USB_DT_CONFIG;
        d.configs[c].bNumInterfaces = static_cast<std::uint8_t>(interfaces.size());
        d.configs[c].bConfigurationValue = static_cast<std::uint8_t>(c + 1);
        d.configs[c].interface = d.interfaces[c].empty() ? nullptr : d.interfaces[c].data();
    }
    struct usb_device& r = d.record;
    r.descriptor.bLength = USB_DT_DEVICE_SIZE;
    r.descriptor.bDescriptorType = USB_DT_DEVICE;
    r.descriptor.bcdUSB = 0x0200;
    r.descriptor.idVendor = d.description.idVendor;
    r.descriptor.idProduct = d.description.idProduct;
    r.descriptor.bNumConfigurations = static_cast<std::uint8_t>(configurations.size());
    r.config = d.configs.empty() ? nullptr : d.configs.data();
}

int NumberOf(const struct usb_device* record) {
    int number = 0;
    for (auto& d : bus().devices) {
        if (&d.record == record) {
            return number;
        }
        ++number;
    }
    return -1;
}

int NumberOf(const usb_dev_handle* handle) {
    return handle ? handle->device : -1;
}

BusCall Call(const char* name, int device = -1, int argument = 0, int result = 0) {
    BusCall call;
    call.name = name;
    call.device = device;
    call.argument = argument;
    call.result = result;
    return call;
}

int Log(BusCall call) {
    const Locked locked(busLock());
    bus().calls.push_back(std::move(call));
    if (bus().observer) {
        bus().observer(bus().calls.back());
    }
    return bus().calls.back().result;
}

} // namespace

void Reset() {
    const Locked locked(busLock());
    Bus& b = bus();
    b.busses.clear();
    b.devices.clear();
    b.calls.clear();
    b.openHandles = 0;
    b.libraryMissing = false;
    b.observer = nullptr;
    usb_busses = nullptr;
}

int AddBus() {
    const Locked locked(busLock());
    Bus& b = bus();
    b.busses.emplace_back();
    std::snprintf(b.busses.back().dirname, sizeof b.busses.back().dirname, "%03zu",
                  b.busses.size());
    return static_cast<int>(b.busses.size()) - 1;
}

int AddDevice(int busNumber, DeviceSpec description) {
    const Locked locked(busLock());
    Bus& b = bus();
    b.devices.emplace_back();
    SimDevice& d = b.devices.back();
    d.description = std::move(description);
    d.bus = busNumber;
    BuildDescriptors(d);
    std::snprintf(d.record.filename, sizeof d.record.filename, "%03zu", b.devices.size());
    return static_cast<int>(b.devices.size()) - 1;
}

void Disconnect(int device) {
    const Locked locked(busLock());
    bus().devices.at(device).connected = false;
}

void SetLibraryMissing(bool missing) {
    const Locked locked(busLock());
    bus().libraryMissing = missing;
}

bool LibraryMissing() {
    const Locked locked(busLock());
    return bus().libraryMissing;
}

const std::vector<BusCall>& Calls() {
    return bus().calls;
}

void ClearCalls() {
    const Locked locked(busLock());
    bus().calls.clear();
}

void ObserveCalls(std::function<void(const BusCall&)> observer) {
    const Locked locked(busLock());
    bus().observer = std::move(observer);
}

void BeforeInit(std::function<void()> setUp) {
    const Locked locked(busLock());
    bus().beforeInit = std::move(setUp);
}

void RunBeforeInit() {
    std::function<void()> setUp;
    {
        const Locked locked(busLock());
        setUp = std::move(bus().beforeInit);
        bus().beforeInit = nullptr;
    }
    if (setUp) {
        setUp();
    }
}

int OpenHandleCount() {
    const Locked locked(busLock());
    return bus().openHandles;
}

bool InterfaceClaimed(int device) {
    const Locked locked(busLock());
    return bus().devices.at(device).claimed;
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char hex[4];
    for (std::uint8_t byte : bytes) {
        std::snprintf(hex, sizeof hex, "%02X", byte);
        if (!text.empty()) {
            text += ' ';
        }
        text += hex;
    }
    return text;
}

std::string FormatCall(const BusCall& call) {
    char text[64];
    if (call.name != "usb_control_msg" && call.name != "libusb_control_transfer") {
        if (call.name == "usb_set_configuration" || call.name == "usb_claim_interface" ||
            call.name == "usb_release_interface" || call.name == "libusb_set_configuration" ||
            call.name == "libusb_claim_interface" || call.name == "libusb_release_interface") {
            return call.name + " " + std::to_string(call.argument);
        }
        return call.name;
    }
    const ControlSetup& s = call.setup;
    std::snprintf(text, sizeof text, "ctrl %02X %02X %04X %04X", s.requestType & 0xFF,
                  s.request & 0xFF, s.value & 0xFFFF, s.index & 0xFFFF);
    if (s.requestType & USB_ENDPOINT_IN) {
        return std::string(text) + " len " + std::to_string(s.length) + " -> " +
               std::to_string(call.result);
    }
    return std::string(text) + " [" + HexBytes(call.data) + "]";
}

// The device of that number on the bus, connected or not; nullptr for none.
SimDevice* DeviceAt(int device) {
    return device < 0 || device >= static_cast<int>(bus().devices.size()) ? nullptr
                                                                          : &bus().devices[device];
}

SimDevice* Connected(int device) {
    SimDevice* d = DeviceAt(device);
    return d != nullptr && d->connected ? d : nullptr;
}

std::vector<int> ConnectedDevices() {
    const Locked locked(busLock());
    std::vector<int> found;
    for (int b = 0; b < static_cast<int>(bus().busses.size()); ++b) {
        for (int d = 0; d < static_cast<int>(bus().devices.size()); ++d) {
            if (bus().devices[d].connected && bus().devices[d].bus == b) {
                found.push_back(d);
            }
        }
    }
    return found;
}

int DeviceOfLibusb0Record(const void* record) {
    const Locked locked(busLock());
    return NumberOf(static_cast<const struct usb_device*>(record));
}

bool IsConnected(int device) {
    const Locked locked(busLock());
    return Connected(device) != nullptr;
}

int BusOf(int device) {
    const Locked locked(busLock());
    return bus().devices.at(device).bus;
}

const DeviceSpec& DescriptionOf(int device) {
    const Locked locked(busLock());
    return bus().devices.at(device).description;
}

int LogCall(const char* name, int result) {
    const Locked locked(busLock());
    return Log(Call(name, -1, 0, result));
}

bool OpenDevice(const char* name, int device) {
    const Locked locked(busLock());
    SimDevice* d = Connected(device);
    const bool opened = d != nullptr && !d->description.openFails;
    if (opened) {
        ++bus().openHandles;
    }
    Log(Call(name, device, 0, opened ? 1 : 0));
    return opened;
}

int CloseDevice(const char* name, int device) {
    const Locked locked(busLock());
    if (device >= 0) {
        --bus().openHandles;
    }
    return Log(Call(name, device));
}

int SetConfiguration(const char* name, int device, int configuration) {
    const Locked locked(busLock());
    SimDevice* d = Connected(device);
    const int result = d == nullptr ? ErrorNoDevice : d->description.setConfigurationResult;
    return Log(Call(name, device, configuration, result));
}

int ClaimInterface(const char* name, int device, int interface) {
    const Locked locked(busLock());
    SimDevice* d = Connected(device);
    const int result = d == nullptr ? ErrorNoDevice : d->description.claimResult;
    if (result == 0) {
        d->claimed = true;
    }
    return Log(Call(name, device, interface, result));
}

int ReleaseInterface(const char* name, int device, int interface) {
    const Locked locked(busLock());
    SimDevice* d = DeviceAt(device);
    if (d != nullptr) {
        d->claimed = false;
    }
    return Log(Call(name, device, interface, d != nullptr ? 0 : ErrorNoDevice));
}

int ResetDevice(const char* name, int device) {
    std::function<void()> reset;
    bool present = false;
    {
        const Locked locked(busLock());
        const SimDevice* d = Connected(device);
        present = d != nullptr;
        if (present) {
            reset = d->description.reset;
        }
    }
    if (reset) {
        reset(); // the device's own model, outside the bus's lock
    }
    return Log(Call(name, device, 0, present ? 0 : ErrorNoDevice));
}

int ControlTransfer(const char* name, int device, const ControlSetup& setup, std::uint8_t* bytes) {
    BusCall call = Call(name, device);
    call.setup = setup;
    const int size = setup.length;
    const bool in = (setup.requestType & USB_ENDPOINT_IN) != 0;
    std::vector<std::uint8_t> data;
    if (!in && size > 0 && bytes) {
        data.assign(bytes, bytes + size);
    }
    const ControlHandler* control = nullptr;
    bool present = false;
    {
        const Locked locked(busLock());
        const SimDevice* d = Connected(device);
        present = d != nullptr;
        if (present && d->description.control) {
            // Stays in place: only Reset removes devices, and no transfer overlaps it.
            control = &d->description.control;
        }
    }
    int result;
    if (!present) {
        result = ErrorNoDevice;
    } else if (control == nullptr) {
        result = ErrorStall;
    } else {
        result = (*control)(call.setup, data); // outside the lock: the model may pause
    }
    if (in) {
        std::size_t copied = std::min<std::size_t>(data.size(), size > 0 ? size : 0);
        if (result >= 0 && bytes && copied > 0) {
            std::memcpy(bytes, data.data(), copied);
        }
        data.resize(result > 0 ? std::min<std::size_t>(copied, result) : 0);
    }
    call.data = std::move(data);
    call.result = result;
    return Log(std::move(call));
}

} // namespace sim

using sim::BusCall;

void usb_init() {
    sim::RunBeforeInit();
    sim::Log(sim::Call("usb_init"));
}

int usb_find_busses() {
    const sim::Locked locked(sim::busLock());
    auto& b = sim::bus();
    usb_bus* previous = nullptr;
    usb_busses = nullptr;
    for (auto& entry : b.busses) {
        entry.prev = previous;
        entry.next = nullptr;
        (previous ? previous->next : usb_busses) = &entry;
        previous = &entry;
    }
    return sim::Log(sim::Call("usb_find_busses", -1, 0, static_cast<int>(b.busses.size())));
}

int usb_find_devices() {
    const sim::Locked locked(sim::busLock());
    auto& b = sim::bus();
    for (auto& entry : b.busses) {
        entry.devices = nullptr;
    }
    std::vector<struct usb_device*> last(b.busses.size(), nullptr);
    for (auto& d : b.devices) {
        if (!d.connected || d.bus < 0 || d.bus >= static_cast<int>(b.busses.size()) ||
            d.description.reachedBy == sim::ReachedBy::Libusb1) {
            continue;
        }
        usb_bus& owner = b.busses[d.bus];
        d.record.bus = &owner;
        d.record.prev = last[d.bus];
        d.record.next = nullptr;
        (last[d.bus] ? last[d.bus]->next : owner.devices) = &d.record;
        last[d.bus] = &d.record;
    }
    return sim::Log(sim::Call("usb_find_devices"));
}

struct usb_bus* usb_get_busses() {
    const sim::Locked locked(sim::busLock());
    sim::Log(sim::Call("usb_get_busses"));
    return usb_busses;
}

usb_dev_handle* usb_open(struct usb_device* record) {
    const int number = sim::NumberOf(record);
    return sim::OpenDevice("usb_open", number) ? new usb_dev_handle{number} : nullptr;
}

int usb_close(usb_dev_handle* handle) {
    const int number = sim::NumberOf(handle);
    delete handle;
    return sim::CloseDevice("usb_close", number);
}

int usb_set_configuration(usb_dev_handle* handle, int configuration) {
    return sim::SetConfiguration("usb_set_configuration", sim::NumberOf(handle), configuration);
}

int usb_claim_interface(usb_dev_handle* handle, int interface) {
    return sim::ClaimInterface("usb_claim_interface", sim::NumberOf(handle), interface);
}

int usb_release_interface(usb_dev_handle* handle, int interface) {
    return sim::ReleaseInterface("usb_release_interface", sim::NumberOf(handle), interface);
}

int usb_reset(usb_dev_handle* handle) {
    return sim::ResetDevice("usb_reset", sim::NumberOf(handle));
}

int usb_control_msg(usb_dev_handle* handle, int requesttype, int request, int value, int index,
                    char* bytes, int size, int timeout) {
    return sim::ControlTransfer(
        "usb_control_msg", sim::NumberOf(handle),
        sim::ControlSetup{requesttype, request, value, index, size, timeout},
        reinterpret_cast<std::uint8_t*>(bytes));
}
