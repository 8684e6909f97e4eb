#include "device_selection.h"

#include "chip_catalogue.h"
#include "dfu_library_internal.h"

#include <new>

std::vector<UsbIdPair> CandidateList() {
    std::vector<UsbIdPair> list;
    list.reserve(CHIP_COUNT);
    for (int chip = 1; chip <= CHIP_COUNT; ++chip) {
        list.push_back(UsbIdPair{ChipProductId(chip), DFU_VENDOR_ID});
    }
    return list;
}

int UsbFindAndOpen(std::uint16_t productId, std::uint16_t vendorId, DfuDevice* device) {
    DeviceQuery query{productId, vendorId, {}};
    struct usb_device* found = UsbFindDevice(&query);
    if (found == nullptr) {
        DfuSetLastError(DfuErrorChipNotFound);
        return 0;
    }
    return UsbOpenDevice(found, device) != nullptr;
}

int UsbFindAndOpenAny(const std::vector<UsbIdPair>& list, DfuDevice* device, UsbIdPair* found) {
    if (device == nullptr) {
        return 0;
    }
    DeviceQuery query{0, 0, list};
    struct usb_device* match = UsbFindDevice(&query);
    if (match == nullptr) {
        DfuSetLastError(DfuErrorChipNotFound);
        return 0;
    }
    if (UsbOpenDevice(match, device) == nullptr) {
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

} // namespace

DfuDevice* DfuOpenChip(int chip) {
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
        device->productId = productId;
        device->vendorId = DFU_VENDOR_ID;
        device->chipIndex = static_cast<ChipIndex>(chip);
        device->family = ChipFamilyOf(chip);
        return device;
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
    device->productId = found.productId;
    device->vendorId = found.vendorId;
    device->chipIndex = ChipIndexOfProduct(found.productId);
    device->family = ChipFamilyOf(device->chipIndex);
    return device;
}
