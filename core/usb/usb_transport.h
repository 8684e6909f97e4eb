// The library's only contact with libusb: start-up, bus scan, opening and closing, the two kinds
// of control transfer and the USB reset. The platform binding (usb_library.h) supplies the calls.
#pragma once

#include "dfu.h"

#include <cstdint>
#include <string>
#include <vector>

struct usb_device;
struct usb_dev_handle;

struct UsbIdPair {
    std::uint16_t productId;
    std::uint16_t vendorId;
};

// Both numbers 0 means: match the candidates instead. A candidate match writes the device's
// numbers back into productId and vendorId.
struct DeviceQuery {
    std::uint16_t productId;
    std::uint16_t vendorId;
    std::vector<UsbIdPair> candidates;
};

// A device where the scan found it.
struct UsbPlace {
    std::string bus;    // the bus's name as the USB library gives it ("001" on Linux)
    std::string device; // the device's name on that bus ("004")
    UsbIdPair ids;
};

constexpr int UsbTimeoutMs = 20000;
constexpr int UsbConfiguration = 1; // the one configuration of the bootloaders

// bmRequestType of the DFU class requests: class, to the interface, in either direction.
constexpr int UsbClassInterfaceOut = 0x21;
constexpr int UsbClassInterfaceIn = 0xA1;

void UsbInit();
struct usb_device* UsbFindDevice(DeviceQuery* query);
// Every device on every bus, from a fresh scan, in the order in which the USB library lists them.
std::vector<UsbPlace> UsbListDevices();
// Fresh: scan the bus first; Last: as the last scan left it.
enum class UsbScan { Fresh, Last };
// The device of that name on that bus, with its ids; nullptr for none.
struct usb_device* UsbFindDeviceAt(const std::string& bus, const std::string& device,
                                   UsbIdPair* ids, UsbScan scan);
int UsbFindInterfaceNumber(struct usb_device* device);
usb_dev_handle* UsbOpenDevice(struct usb_device* device, DfuDevice* dfu);
int UsbCloseHandle(usb_dev_handle* handle);
// Releases the record's interface and closes its handle, neither result looked at.
void UsbReleaseAndClose(DfuDevice* dfu);
int UsbReset(DfuDevice* dfu);
int UsbControlIn(DfuDevice* dfu, int request, int value, std::uint8_t* buffer, int length);
int UsbControlOut(DfuDevice* dfu, int request, int value, const std::uint8_t* buffer, int length);
