// A simulated USB bus behind the libusb-0.1 and libusb-1.0 calls that the library uses.
// Tests (and the drop-in libraries) describe busses and devices; every call is logged. Several
// threads may each drive devices of their own at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

struct ControlSetup {
    int requestType = 0;
    int request = 0;
    int value = 0;
    int index = 0;
    int length = 0;
    int timeout = 0;
};

// Answers the control transfers of one device. For a host-to-device request `data` holds what
// was sent; for a device-to-host request the handler puts the reply into `data`. The result is
// what usb_control_msg returns: bytes transferred, or a negative errno (the libusb-1.0 calls turn
// it into their own codes).
using ControlHandler =
    std::function<int(const ControlSetup& setup, std::vector<std::uint8_t>& data)>;

struct InterfaceSpec {
    std::vector<std::uint8_t> altSettings; // bInterfaceNumber of each alternate setting
};

struct ConfigurationSpec {
    std::vector<InterfaceSpec> interfaces;
};

// The USB libraries that may open a device, as the driver it is bound to decides on Windows:
// libusb-0.1 lists only the devices it can open; libusb-1.0 lists every device, and one bound to
// libusb0.sys is listed but not opened by it.
enum class ReachedBy { Both, Libusb0, Libusb1 };

struct DeviceSpec {
    std::uint16_t idVendor = 0x03EB;
    std::uint16_t idProduct = 0;
    // One configuration whose first interface is number 0 with one alternate setting.
    std::vector<ConfigurationSpec> configurations = {ConfigurationSpec{{InterfaceSpec{{0}}}}};
    bool openFails = false;
    ReachedBy reachedBy = ReachedBy::Both;
    int setConfigurationResult = 0;
    int claimResult = 0;
    ControlHandler control;      // none: every transfer stalls
    std::function<void()> reset; // called by usb_reset
};

inline DeviceSpec Device(std::uint16_t idProduct, std::uint16_t idVendor = 0x03EB) {
    DeviceSpec description;
    description.idVendor = idVendor;
    description.idProduct = idProduct;
    return description;
}

// One call of the library, as the bus saw it.
struct BusCall {
    std::string name;               // the libusb function ("usb_open", "libusb_open")
    int device = -1;                // the simulated device it concerned, -1 for none
    int argument = 0;               // configuration or interface number where the call has one
    ControlSetup setup;             // usb_control_msg only
    std::vector<std::uint8_t> data; // sent (host to device) or received (device to host)
    int result = 0;
};

constexpr int ErrorStall = -32;    // -EPIPE
constexpr int ErrorNoDevice = -19; // -ENODEV
constexpr int ErrorTimeout = -110; // -ETIMEDOUT

void Reset();                                   // no busses, no devices, empty log, library present
int AddBus();                                   // the new bus's number, from 0
int AddDevice(int bus, DeviceSpec description); // the new device's number, from 0, across busses
void Disconnect(int device);                    // gone from the next scan; its handles fail
void SetLibraryMissing(bool missing);           // the platform binding reports no USB library
bool LibraryMissing();

const std::vector<BusCall>& Calls();
void ClearCalls();
// Also hands every call to `observer` as it is logged (the drop-in writes its transfer log so).
// Reset removes it.
void ObserveCalls(std::function<void(const BusCall&)> observer);
// Runs `setUp` once, at the program's first call (usb_init or libusb_init), before that call is
// logged: the drop-in libraries set the bus up there, as a real USB library opens nothing while
// it is loaded. Reset keeps it.
void BeforeInit(std::function<void()> setUp);
int OpenHandleCount(); // handles opened and not yet closed
// The device whose record a scan of either library gave (usb_device, libusb_device); -1 for none.
int DeviceOfRecord(const void* record);
bool InterfaceClaimed(int device);

// "ctrl 21 01 0005 0000 [04 00 FF]", "ctrl A1 03 0000 0000 len 6 -> 6", "usb_claim_interface 0".
std::string FormatCall(const BusCall& call);
std::string HexBytes(const std::vector<std::uint8_t>& bytes);

} // namespace sim
