// The library frame as the library's own modules use it.
#pragma once

#include "dfu.h"
#include "usb_transport.h"

#include <cstdint>

// The record behind the application's handle.
struct DfuDevice {
    UsbConnection usb;
    int blockNumber;
    std::uint16_t productId;
    std::uint16_t vendorId;
    ChipIndex chipIndex;
    ChipFamily family;
    ProgressCallback progressCallback;
    StopCallback stopCallback;
};

void DfuSetLastError(DfuError code);

// Start of every public operation: refuses (DfuErrorNotInitialised) unless the library is
// initialised, otherwise clears the last error. Returns true when the operation may go on.
bool DfuPrologue();

// Percentage of done over total to the device's progress hook; nothing for a negative total.
void DfuReportProgress(DfuDevice* device, int done, int total);

// True when the device's stop callback asks the range to stop.
bool DfuStopAsked(const DfuDevice* device);
