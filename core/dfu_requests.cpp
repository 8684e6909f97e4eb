#include "dfu_requests.h"

#include "dfu_library_internal.h"
#include "dfu_pause.h"
#include "usb_transport.h"

namespace {

// The connection of a record, or none for no record.
const UsbConnection* ConnectionOf(const DfuDevice* device) {
    return device != nullptr ? &device->usb : nullptr;
}

} // namespace

int DfuDetach(DfuDevice* device, int timeoutMs) {
    return UsbControlOut(ConnectionOf(device), DFU_DETACH, timeoutMs, nullptr, 0);
}

int DfuDownload(DfuDevice* device, const std::uint8_t* data, int length) {
    // Only the low 16 bits of the block number reach the bus; it grows whatever the result.
    const int result =
        UsbControlOut(ConnectionOf(device), DFU_DNLOAD, device->blockNumber & 0xFFFF, data, length);
    ++device->blockNumber;
    return result;
}

int DfuUpload(DfuDevice* device, std::uint8_t* data, int length) {
    const int result =
        UsbControlIn(ConnectionOf(device), DFU_UPLOAD, device->blockNumber & 0xFFFF, data, length);
    ++device->blockNumber;
    return result;
}

int DfuGetStatus(DfuDevice* device, DfuStatus* status) {
    if (status == nullptr) {
        return 0;
    }
    // What a caller sees when no reply arrives: an error state.
    *status = DfuStatus{errUNKNOWN, 0, dfuERROR, 0};
    std::uint8_t reply[DfuStatusLength] = {};
    if (UsbControlIn(ConnectionOf(device), DFU_GETSTATUS, 0, reply, DfuStatusLength) !=
        DfuStatusLength) {
        return 0;
    }
    status->bStatus = reply[0];
    status->bwPollTimeout = reply[1] | (reply[2] << 8) | (reply[3] << 16);
    status->bState = reply[4];
    status->iString = reply[5];
    return DfuStatusLength;
}

int DfuClearStatus(DfuDevice* device) {
    return UsbControlOut(ConnectionOf(device), DFU_CLRSTATUS, 0, nullptr, 0);
}

int DfuAbort(DfuDevice* device) {
    return UsbControlOut(ConnectionOf(device), DFU_ABORT, 0, nullptr, 0);
}

int DfuBringToIdle(DfuDevice* device) {
    // A device that stops answering would cost a transfer timeout for each of the 400 polls
    // and their clear-status requests, hours with the window blocked: once the budget is
    // spent, no further request is sent. A device that answers never gets near it.
    const std::int64_t start = DfuMonotonicMs();
    const auto budgetSpent = [start] { return DfuMonotonicMs() - start >= PollingBudgetMs; };
    DfuAbort(device);
    int attempts = 4;
    int pollFailuresLeft = 400;
    while (attempts > 0) {
        if (budgetSpent()) {
            return 0;
        }
        DfuStatus status;
        if (DfuGetStatus(device, &status) == 0) {
            if (budgetSpent()) {
                return 0;
            }
            // An unanswered poll costs no attempt.
            DfuClearStatus(device);
            if (--pollFailuresLeft == 0) {
                return 0;
            }
            continue;
        }
        if (status.bState == dfuIDLE && status.bStatus == OK) {
            return 1;
        }
        if (budgetSpent()) {
            return 0;
        }
        switch (status.bState) {
        case dfuIDLE:
            DfuClearStatus(device); // with a status other than OK
            break;
        case dfuDNLOAD_SYNC:
        case dfuDNBUSY:
        case dfuDNLOAD_IDLE:
        case dfuMANIFEST_SYNC:
        case dfuMANIFEST:
        case dfuUPLOAD_IDLE:
            DfuAbort(device);
            break;
        case dfuERROR:
            DfuClearStatus(device);
            break;
        case appIDLE:
            DfuDetach(device, DfuDetachTimeoutMs);
            break;
        case appDETACH:
        case dfuMANIFEST_WAIT_RESET:
            UsbReset(&device->usb);
            break;
        default:
            break; // no DFU state
        }
        --attempts;
    }
    return 0;
}
