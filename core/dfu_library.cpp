#include "dfu_library_internal.h"
#include "texts.h"
#include "usb_transport.h"

#include <cmath>
#include <iterator>

namespace {

int libraryInitialised = 0;
// Per thread, so that jobs on several connections at once keep their errors apart; a program
// with one thread sees one last error, as before.
thread_local DfuError lastError = DfuErrorNone;

// The text of each code from 1 on.
constexpr TextId errorTexts[] = {
    TextId::ErrorNotInitialised, TextId::ErrorUnsupportedChip, TextId::ErrorInternal,
    TextId::ErrorChipNotFound,   TextId::ErrorConnection,      TextId::ErrorConfiguration,
    TextId::ErrorNoAnswer,       TextId::ErrorBadParameter,    TextId::ErrorTimeout,
    TextId::ErrorSending,        TextId::ErrorReceiving,       TextId::ErrorBadFile,
    TextId::ErrorFileNotOpened,  TextId::ErrorMismatch,        TextId::ErrorStatus,
    TextId::ErrorProtected,
};
static_assert(std::size(errorTexts) == DfuErrorLast, "one text per code");

} // namespace

int DfuInitLibrary() {
    if (!UsbStart()) {
        return 0;
    }
    libraryInitialised = 1;
    return 1;
}

DfuError DfuGetLastError() {
    return lastError;
}

void DfuSetLastError(DfuError code) {
    lastError = code;
}

std::string DfuErrorText(int code) {
    if (code <= DfuErrorNone || code > DfuErrorLast) {
        return "";
    }
    return UserText(errorTexts[code - 1]);
}

bool DfuPrologue() {
    if (libraryInitialised != 1) {
        lastError = DfuErrorNotInitialised;
        return false;
    }
    lastError = DfuErrorNone;
    return true;
}

namespace {

// The prologue of an operation on a record: a null one is refused.
bool RecordPrologue(const DfuDevice* device) {
    if (!DfuPrologue()) {
        return false;
    }
    if (device == nullptr) {
        DfuSetLastError(DfuErrorBadParameter);
        return false;
    }
    return true;
}

} // namespace

int DfuSetProgressCallback(DfuDevice* device, ProgressCallback callback) {
    if (!RecordPrologue(device)) {
        return 0;
    }
    device->progressCallback = callback;
    return 1;
}

int DfuSetStopCallback(DfuDevice* device, StopCallback callback) {
    if (!RecordPrologue(device)) {
        return 0;
    }
    device->stopCallback = callback;
    return 1;
}

bool DfuStopAsked(const DfuDevice* device) {
    return device != nullptr && device->stopCallback != nullptr && device->stopCallback() != 0;
}

ChipIndex DfuDeviceChip(const DfuDevice* device) {
    return RecordPrologue(device) ? device->chipIndex : 0;
}

void DfuReportProgress(DfuDevice* device, int done, int total) {
    if (device == nullptr || device->progressCallback == nullptr || total < 0) {
        return;
    }
    int percent;
    if (done <= 0) {
        percent = 0;
    } else if (done >= total) {
        percent = 100;
    } else {
        // The default rounding mode sends a half to the even neighbour: 1 of 8 gives 12.
        percent = static_cast<int>(std::lrint(100.0 / (static_cast<double>(total) / done)));
    }
    device->progressCallback(percent);
}

int DfuCloseDevice(DfuDevice* device) {
    if (!DfuPrologue()) {
        return 0;
    }
    if (device == nullptr || device->usb.handle == nullptr) {
        DfuSetLastError(DfuErrorBadParameter);
        return 0;
    }
    UsbReleaseAndClose(&device->usb);
    *device = DfuDevice{};
    delete device;
    return 1;
}
