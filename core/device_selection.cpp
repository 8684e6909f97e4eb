#include "device_selection.h"

#include "chip_catalogue.h"
#include "dfu_library_internal.h"
#include "dfu_requests.h"

#include <new>

std::vector<UsbIdPair> CandidateList() {
    std::vector<UsbIdPair> list;
    list.reserve(CHIP_COUNT);
    for (int chip = 1; chip <= CHIP_COUNT; ++chip) {
        list.push_back(UsbIdPair{ChipProductId(chip), DFU_VENDOR_ID});
    }
    return list;
}

bool UsbOpenDevice(UsbDevice found, DfuDevice* device) {
    switch (UsbOpen(found, &device->usb)) {
    case UsbOpenResult::Opened:
        break;
    case UsbOpenResult::OpenFailed:
        DfuSetLastError(DfuErrorUsbOpen);
        return false;
    case UsbOpenResult::NoInterface:
    case UsbOpenResult::ConfigurationFailed:
        DfuSetLastError(DfuErrorUsbConfiguration);
        return false;
    }
    if (DfuBringToIdle(device) == 0) {
        UsbReleaseAndClose(&device->usb);
        DfuSetLastError(DfuErrorNoAnswer);
        return false;
    }
    return true;
}

int UsbFindAndOpen(std::uint16_t productId, std::uint16_t vendorId, DfuDevice* device) {
    DeviceQuery query{productId, vendorId, {}};
    const UsbDevice found = UsbFindDevice(&query);
    if (found.record == nullptr) {
        DfuSetLastError(DfuErrorChipNotFound);
        return 0;
    }
    return UsbOpenDevice(found, device) ? 1 : 0;
}

int UsbFindAndOpenAny(const std::vector<UsbIdPair>& list, DfuDevice* device, UsbIdPair* found) {
    if (device == nullptr) {
        return 0;
    }
    DeviceQuery query{0, 0, list};
    const UsbDevice match = UsbFindDevice(&query);
    if (match.record == nullptr) {
        DfuSetLastError(DfuErrorChipNotFound);
        return 0;
    }
    if (!UsbOpenDevice(match, device)) {
        return 0;
    }
    if (found != nullptr) {
        *found = UsbIdPair{query.productId, query.vendorId};
    }
    return 1;
}

namespace {

// The caller never receives a record that is not open.
DfuDevice* Release(DfuDevice* device) {
    *device = DfuDevice{};
    delete device;
    return nullptr;
}

// The identity of a record that has just been opened.
DfuDevice* Opened(DfuDevice* device, UsbIdPair ids, int chip) {
    device->productId = ids.productId;
    device->vendorId = ids.vendorId;
    device->chipIndex = static_cast<ChipIndex>(chip);
    device->family = ChipFamilyOf(chip);
    return device;
}

// What DfuOpenChip and DfuOpenChipAt check before they allocate; nullptr when the chip is
// refused or no memory is left, with the last error set.
DfuDevice* NewRecord(int chip) {
    if (!DfuPrologue()) {
        return nullptr;
    }
    if (chip < 0 || chip > CHIP_COUNT) {
        DfuSetLastError(DfuErrorUnsupportedChip);
        return nullptr;
    }
    auto* device = new (std::nothrow) DfuDevice{};
    if (device == nullptr) {
        DfuSetLastError(DfuErrorInternal);
    }
    return device;
}

} // namespace

DfuDevice* DfuOpenChip(int chip) {
    DfuDevice* device = NewRecord(chip);
    if (device == nullptr) {
        return nullptr;
    }
    if (chip != 0) {
        const std::uint16_t productId = ChipProductId(chip);
        if (productId == 0) {
            DfuSetLastError(DfuErrorUnsupportedChip); // guards the table
            return Release(device);
        }
        if (!UsbFindAndOpen(productId, DFU_VENDOR_ID, device)) {
            return Release(device);
        }
        return Opened(device, UsbIdPair{productId, DFU_VENDOR_ID}, chip);
    }
    UsbIdPair found{0, 0};
    try {
        if (!UsbFindAndOpenAny(CandidateList(), device, &found)) {
            return Release(device);
        }
    } catch (const std::bad_alloc&) {
        DfuSetLastError(DfuErrorInternal); // no memory for the candidate list
        return Release(device);
    }
    return Opened(device, found, ChipIndexOfProduct(found.productId));
}

std::vector<DfuBootloaderPlace> DfuListBootloaders() {
    std::vector<DfuBootloaderPlace> bootloaders;
    if (!DfuPrologue()) {
        return bootloaders;
    }
    for (const UsbPlace& place : UsbListDevices()) {
        const ChipIndex chip = ChipIndexOfProduct(place.ids.productId);
        if (place.ids.vendorId == DFU_VENDOR_ID && chip != CHIP_NOT_LISTED) {
            bootloaders.push_back(
                {place.bus, place.device, place.ids.productId, chip, place.library});
        }
    }
    return bootloaders;
}

namespace {

DfuDevice* OpenAt(int chip, const std::string& bus, const std::string& name, UsbScan scan) {
    DfuDevice* device = NewRecord(chip);
    if (device == nullptr) {
        return nullptr;
    }
    UsbIdPair ids{0, 0};
    const UsbDevice found = UsbFindDeviceAt(bus, name, &ids, scan);
    const int row = chip != 0 ? chip : ChipIndexOfProduct(ids.productId);
    if (found.record == nullptr || ids.vendorId != DFU_VENDOR_ID || ChipProductId(row) == 0 ||
        ids.productId != ChipProductId(row)) {
        DfuSetLastError(DfuErrorChipNotFound);
        return Release(device);
    }
    if (!UsbOpenDevice(found, device)) {
        return Release(device);
    }
    return Opened(device, ids, row);
}

} // namespace

DfuDevice* DfuOpenChipAt(int chip, const std::string& bus, const std::string& name) {
    return OpenAt(chip, bus, name, UsbScan::Fresh);
}

DfuDevice* DfuOpenListedChipAt(int chip, const std::string& bus, const std::string& name) {
    return OpenAt(chip, bus, name, UsbScan::Listed);
}

namespace {

DfuAccess AccessOf(UsbAccess access) {
    switch (access) {
    case UsbAccess::Usable:
        return DfuAccessible;
    case UsbAccess::NoAccess:
        return DfuNoAccess;
    case UsbAccess::Refused:
        break;
    }
    return DfuOpenRefused;
}

std::string ErrorOf(const UsbAccessCheck& check) {
    return check.access == UsbAccess::Refused && check.error != nullptr ? check.error : "";
}

} // namespace

DfuPlaceAccess DfuCheckAccess(const DfuBootloaderPlace& place) {
    if (!DfuPrologue()) {
        return DfuPlaceAccess{DfuOpenRefused, "", {}};
    }
    const UsbAccessCheck check = UsbCheckAccess(place.bus, place.device);
    DfuPlaceAccess access{AccessOf(check.access), ErrorOf(check), {}};
    if (access.access == DfuOpenRefused) {
        for (const UsbLibraryCheck& other : UsbCheckOtherLibraries(place.bus, place.device)) {
            access.otherLibraries.push_back(
                {other.library, AccessOf(other.check.access), ErrorOf(other.check)});
        }
    }
    return access;
}
