// The library's only contact with USB: start-up, bus scan, opening and closing, the two kinds of
// control transfer and the USB reset. It names no type of any USB library: each library is
// reached through a binding (a table of plain functions, one folder per library beside this
// file), and the program links the list of bindings it carries (UsbBindings). The transport moves
// bytes and reports the library's results; what they mean for a bootloader is decided above it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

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
    std::string bus;    // the bus's name as the binding gives it ("001" on Linux)
    std::string device; // the device's name on that bus ("004")
    UsbIdPair ids;
    const char* library; // the name of the binding that found it
};

// Whether this user's program can open a device.
enum class UsbAccess {
    Usable,
    NoAccess, // the user may not write to the device
    Refused,  // the library cannot open it, or it is gone
};
struct UsbAccessCheck {
    UsbAccess access;
    const char* error; // the library's own words for a refusal, nullptr when it has none
};

constexpr int UsbTimeoutMs = 20000;
constexpr int UsbConfiguration = 1; // the one configuration of the bootloaders

// bmRequestType of the DFU class requests: class, to the interface, in either direction.
constexpr int UsbClassInterfaceOut = 0x21;
constexpr int UsbClassInterfaceIn = 0xA1;

// A binding's own records of a device and of an open device; only the binding looks inside.
struct UsbBindingDevice;
struct UsbBindingHandle;

// One device of a scan as the binding shows it: the names live until the visit returns, the
// device until the binding's next scan.
struct UsbScanned {
    UsbBindingDevice* device;
    const char* bus;
    const char* name;
    UsbIdPair ids;
};
// Returns false to end the walk.
using UsbVisit = bool (*)(void* context, const UsbScanned& scanned);

// What a USB library offers the transport. The results are the library's own: bytes
// transferred or a negative error code, 0 for success elsewhere.
struct UsbBinding {
    const char* name; // "libusb-0.1"
    // Reaches and initialises the library; false when it cannot be used.
    bool (*start)();
    // A fresh scan, then every device of every bus in the library's order.
    void (*scan)(UsbVisit visit, void* context);
    // The number of the first interface with an alternate setting, -1 for none.
    int (*interfaceNumber)(UsbBindingDevice* device);
    UsbBindingHandle* (*open)(UsbBindingDevice* device); // nullptr when it cannot be opened
    int (*setConfiguration)(UsbBindingHandle* handle, int configuration);
    int (*claimInterface)(UsbBindingHandle* handle, int number);
    int (*releaseInterface)(UsbBindingHandle* handle, int number);
    int (*reset)(UsbBindingHandle* handle);
    int (*controlTransfer)(UsbBindingHandle* handle, int requestType, int request, int value,
                           int index, std::uint8_t* buffer, int length, int timeoutMs);
    void (*close)(UsbBindingHandle* handle);
    // Opens the device and closes it again at once, sending nothing.
    UsbAccessCheck (*tryOpen)(UsbBindingDevice* device);
};

// The bindings of the program, in the order in which their devices are scanned; defined by the
// binding list the program links. A board that an earlier binding lists is taken from it: a later
// binding's devices with the ids of boards listed before are passed over, as many as were listed,
// in the order the later binding lists them.
std::span<const UsbBinding* const> UsbBindings();

// A device that a scan found, with the binding that found it; no device when `record` is nullptr.
struct UsbDevice {
    const UsbBinding* binding;
    UsbBindingDevice* record;
};

// An open device and the interface the requests go to; closed when `handle` is nullptr.
struct UsbConnection {
    const UsbBinding* binding;
    UsbBindingHandle* handle;
    int interfaceNumber;
};

// Starts every binding of the program; true when at least one can be used.
bool UsbStart();
UsbDevice UsbFindDevice(DeviceQuery* query);
// Every device on every bus, from a fresh scan, in the order in which the USB libraries list them.
std::vector<UsbPlace> UsbListDevices();
// Fresh: scan the bus first; Listed: as the last UsbListDevices found it, without a new scan
// (none since any other scan, which ends the life of what it found).
enum class UsbScan { Fresh, Listed };
// The device of that name on that bus, with its ids; none when absent.
UsbDevice UsbFindDeviceAt(const std::string& bus, const std::string& device, UsbIdPair* ids,
                          UsbScan scan = UsbScan::Fresh);
int UsbFindInterfaceNumber(UsbDevice device);
// The device of that name on that bus, from a fresh scan: whether it can be opened (it is opened
// and closed again, nothing sent). NoAccess also when its device node is not writable.
UsbAccessCheck UsbCheckAccess(const std::string& bus, const std::string& device);
// A library's own look at a device.
struct UsbLibraryCheck {
    const char* library; // the binding's name
    UsbAccessCheck check;
};
// The board listed at that place as the program's later libraries see it, which list it too but
// leave it to the library before them (libusb-1.0.dll also sees the boards of libusb0.dll): each
// that saw it, with what its open gives.
std::vector<UsbLibraryCheck> UsbCheckOtherLibraries(const std::string& bus,
                                                    const std::string& device);

enum class UsbOpenResult {
    Opened,
    NoInterface,         // the device shows no interface to claim
    OpenFailed,          // the library could not open it
    ConfigurationFailed, // configuration or claim refused; the handle is closed again
};
// Finds the interface, opens the device, sets the configuration and claims the interface.
UsbOpenResult UsbOpen(UsbDevice device, UsbConnection* connection);
// Releases the connection's interface and closes its handle, neither result looked at.
void UsbReleaseAndClose(UsbConnection* connection);
int UsbReset(const UsbConnection* connection);
// 0 without an open connection: nothing is sent.
int UsbControlIn(const UsbConnection* connection, int request, int value, std::uint8_t* buffer,
                 int length);
int UsbControlOut(const UsbConnection* connection, int request, int value,
                  const std::uint8_t* buffer, int length);
