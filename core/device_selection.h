// Finding and opening the bootloader of a chosen chip, or of any supported chip.
#pragma once

#include "dfu.h"
#include "usb_transport.h"

#include <vector>

std::vector<UsbIdPair> CandidateList(); // the 39 catalogue rows in order
// Opens `found` into the record's connection and brings its bootloader to dfuIDLE; false, with
// the last error set and nothing left open, when either fails.
bool UsbOpenDevice(UsbDevice found, DfuDevice* device);
int UsbFindAndOpen(std::uint16_t productId, std::uint16_t vendorId, DfuDevice* device);
int UsbFindAndOpenAny(const std::vector<UsbIdPair>& list, DfuDevice* device, UsbIdPair* found);
