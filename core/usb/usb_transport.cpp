#include "usb_transport.h"

#include "usb_device_node.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace {

// A program carries at most this many USB libraries (Windows: libusb0.dll and libusb-1.0.dll).
constexpr std::size_t MaxBindings = 2;

// The bindings that started, in the program's order; kept without allocating.
struct Started {
    std::array<const UsbBinding*, MaxBindings> bindings{};
    std::size_t count = 0;
};
Started started;

// What the last UsbListDevices found, so that threads may open its devices without a new scan;
// every scan empties it, as the devices of an earlier scan are gone with it.
struct ListedDevice {
    UsbDevice device;
    UsbPlace place;
};
std::vector<ListedDevice> lastListing;

// Boards of one USB id pair that the earlier libraries of a walk have listed and a later one
// has not yet passed over.
struct Listed {
    UsbIdPair ids;
    int count;
};

bool SameIds(UsbIdPair a, UsbIdPair b) {
    return a.productId == b.productId && a.vendorId == b.vendorId;
}

// True when a later library's device is a board that an earlier library has listed: that one
// opens it. The libraries name places differently (libusb-1.0 sees every device, also those that
// libusb0.dll reaches), so boards are matched by their ids, in the order the libraries list them.
bool ListedEarlier(std::vector<Listed>& listed, UsbIdPair ids) {
    for (Listed& entry : listed) {
        if (SameIds(entry.ids, ids) && entry.count > 0) {
            --entry.count;
            return true;
        }
    }
    return false;
}

void NoteListed(std::vector<Listed>& listed, UsbIdPair ids, int count) {
    for (Listed& entry : listed) {
        if (SameIds(entry.ids, ids)) {
            entry.count += count;
            return;
        }
    }
    listed.push_back(Listed{ids, count});
}

// Every board of the started bindings as they are now, not as an earlier scan left them, each
// once: the first library's in its order, then those of the next that the first did not list,
// and so on. The walk ends early where `visit` returns false.
template <typename Visit> void WalkScannedDevices(Visit visit) {
    lastListing.clear();
    struct Context {
        const UsbBinding* binding;
        Visit* visit;
        std::vector<Listed>* earlier; // the boards of the libraries before this one
        std::vector<Listed> own;      // this library's boards
        bool goOn;
    };
    std::vector<Listed> earlier;
    for (std::size_t b = 0; b < started.count; ++b) {
        Context context{started.bindings[b], &visit, &earlier, {}, true};
        context.binding->scan(
            [](void* opaque, const UsbScanned& scanned) {
                auto* c = static_cast<Context*>(opaque);
                if (ListedEarlier(*c->earlier, scanned.ids)) {
                    return true;
                }
                NoteListed(c->own, scanned.ids, 1);
                c->goOn = (*c->visit)(c->binding, scanned);
                return c->goOn;
            },
            &context);
        if (!context.goOn) {
            return;
        }
        for (const Listed& entry : context.own) {
            NoteListed(earlier, entry.ids, entry.count);
        }
    }
}

} // namespace

bool UsbStart() {
    started = Started{};
    for (const UsbBinding* binding : UsbBindings()) {
        if (started.count < MaxBindings && binding->start()) {
            started.bindings[started.count++] = binding;
        }
    }
    return started.count > 0;
}

UsbDevice UsbFindDevice(DeviceQuery* query) {
    UsbDevice result{nullptr, nullptr};
    if (query == nullptr) {
        return result;
    }
    WalkScannedDevices([query, &result](const UsbBinding* binding, const UsbScanned& scanned) {
        const UsbIdPair ids = scanned.ids;
        if (query->productId != 0 || query->vendorId != 0) {
            // The walk goes on: the last exact match wins.
            if (ids.productId == query->productId && ids.vendorId == query->vendorId) {
                result = UsbDevice{binding, scanned.device};
            }
            return true;
        }
        for (const UsbIdPair& candidate : query->candidates) {
            if (candidate.productId == ids.productId && candidate.vendorId == ids.vendorId) {
                // From now on only devices with exactly these numbers can replace it.
                query->productId = ids.productId;
                query->vendorId = ids.vendorId;
                result = UsbDevice{binding, scanned.device};
                break;
            }
        }
        return true;
    });
    return result;
}

std::vector<UsbPlace> UsbListDevices() {
    std::vector<UsbPlace> places;
    std::vector<ListedDevice> listing;
    WalkScannedDevices([&](const UsbBinding* binding, const UsbScanned& scanned) {
        places.push_back(UsbPlace{scanned.bus, scanned.name, scanned.ids, binding->name});
        listing.push_back(ListedDevice{UsbDevice{binding, scanned.device}, places.back()});
        return true;
    });
    lastListing = std::move(listing);
    return places;
}

UsbDevice UsbFindDeviceAt(const std::string& busName, const std::string& deviceName, UsbIdPair* ids,
                          UsbScan scan) {
    if (scan == UsbScan::Listed) {
        for (const ListedDevice& listed : lastListing) {
            if (busName == listed.place.bus && deviceName == listed.place.device) {
                *ids = listed.place.ids;
                return listed.device;
            }
        }
        return UsbDevice{nullptr, nullptr};
    }
    UsbDevice found{nullptr, nullptr};
    WalkScannedDevices([&](const UsbBinding* binding, const UsbScanned& scanned) {
        if (busName == scanned.bus && deviceName == scanned.name) {
            *ids = scanned.ids;
            found = UsbDevice{binding, scanned.device};
        }
        return found.record == nullptr;
    });
    return found;
}

UsbAccessCheck UsbCheckAccess(const std::string& bus, const std::string& device) {
    UsbIdPair ids{0, 0};
    const UsbDevice found = UsbFindDeviceAt(bus, device, &ids);
    if (found.record == nullptr) {
        return UsbAccessCheck{UsbAccess::Refused, nullptr};
    }
    if (!UsbDeviceNodeWritable(bus, device)) {
        return UsbAccessCheck{UsbAccess::NoAccess, nullptr};
    }
    return found.binding->tryOpen(found.record);
}

std::vector<UsbLibraryCheck> UsbCheckOtherLibraries(const std::string& bus,
                                                    const std::string& device) {
    // The board's binding, and its rank among the boards of its ids in the walk: a later
    // binding passes over as many of its devices with those ids as were listed before it, so
    // the same rank among them is the same board.
    std::size_t owner = started.count;
    UsbIdPair ids{0, 0};
    int rank = 0;
    std::vector<UsbIdPair> walked;
    WalkScannedDevices([&](const UsbBinding* binding, const UsbScanned& scanned) {
        if (bus == scanned.bus && device == scanned.name) {
            ids = scanned.ids;
            owner = static_cast<std::size_t>(
                std::find(started.bindings.begin(), started.bindings.end(), binding) -
                started.bindings.begin());
            rank = static_cast<int>(std::count_if(walked.begin(), walked.end(),
                                                  [&](UsbIdPair w) { return SameIds(w, ids); }));
            return false;
        }
        walked.push_back(scanned.ids);
        return true;
    });
    std::vector<UsbLibraryCheck> checks;
    for (std::size_t b = owner + 1; b < started.count; ++b) {
        struct Context {
            UsbIdPair ids;
            int rank;
            const UsbBinding* binding;
            std::vector<UsbLibraryCheck>* checks;
        } context{ids, rank, started.bindings[b], &checks};
        context.binding->scan(
            [](void* opaque, const UsbScanned& scanned) {
                auto* c = static_cast<Context*>(opaque);
                if (!SameIds(scanned.ids, c->ids) || c->rank-- > 0) {
                    return true;
                }
                c->checks->push_back({c->binding->name, c->binding->tryOpen(scanned.device)});
                return false;
            },
            &context);
    }
    return checks;
}

int UsbFindInterfaceNumber(UsbDevice device) {
    if (device.record == nullptr) {
        return -1;
    }
    return device.binding->interfaceNumber(device.record);
}

UsbOpenResult UsbOpen(UsbDevice device, UsbConnection* connection) {
    *connection = UsbConnection{device.binding, nullptr, UsbFindInterfaceNumber(device)};
    if (connection->interfaceNumber < 0) {
        return UsbOpenResult::NoInterface;
    }
    const UsbBinding& binding = *device.binding;
    connection->handle = binding.open(device.record);
    if (connection->handle == nullptr) {
        return UsbOpenResult::OpenFailed;
    }
    if (binding.setConfiguration(connection->handle, UsbConfiguration) != 0 ||
        binding.claimInterface(connection->handle, connection->interfaceNumber) != 0) {
        binding.close(connection->handle);
        connection->handle = nullptr;
        return UsbOpenResult::ConfigurationFailed;
    }
    return UsbOpenResult::Opened;
}

void UsbReleaseAndClose(UsbConnection* connection) {
    connection->binding->releaseInterface(connection->handle, connection->interfaceNumber);
    connection->binding->close(connection->handle);
    connection->handle = nullptr;
}

int UsbReset(const UsbConnection* connection) {
    return connection->binding->reset(connection->handle);
}

namespace {

int ControlTransfer(const UsbConnection* connection, int requestType, int request, int value,
                    std::uint8_t* buffer, int length) {
    if (connection == nullptr || connection->handle == nullptr) {
        return 0;
    }
    return connection->binding->controlTransfer(connection->handle, requestType, request, value,
                                                connection->interfaceNumber, buffer, length,
                                                UsbTimeoutMs);
}

} // namespace

int UsbControlIn(const UsbConnection* connection, int request, int value, std::uint8_t* buffer,
                 int length) {
    return ControlTransfer(connection, UsbClassInterfaceIn, request, value, buffer, length);
}

int UsbControlOut(const UsbConnection* connection, int request, int value,
                  const std::uint8_t* buffer, int length) {
    // The USB libraries take a non-const buffer in both directions; an OUT transfer only reads it.
    return ControlTransfer(connection, UsbClassInterfaceOut, request, value,
                           const_cast<std::uint8_t*>(buffer), length);
}
