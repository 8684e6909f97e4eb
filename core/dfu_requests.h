// The USB DFU 1.1 class requests and the recovery into dfuIDLE.
#pragma once

#include "dfu.h"

#include <cstdint>

struct DfuStatus {
    std::uint8_t bStatus;
    std::uint32_t bwPollTimeout;
    std::uint8_t bState;
    std::uint8_t iString;
};

enum DfuRequest : int {
    DFU_DETACH = 0,
    DFU_DNLOAD = 1,
    DFU_UPLOAD = 2,
    DFU_GETSTATUS = 3,
    DFU_CLRSTATUS = 4,
    DFU_GETSTATE = 5,
    DFU_ABORT = 6,
};

enum DfuState : std::uint8_t {
    appIDLE = 0,
    appDETACH = 1,
    dfuIDLE = 2,
    dfuDNLOAD_SYNC = 3,
    dfuDNBUSY = 4,
    dfuDNLOAD_IDLE = 5,
    dfuMANIFEST_SYNC = 6,
    dfuMANIFEST = 7,
    dfuMANIFEST_WAIT_RESET = 8,
    dfuUPLOAD_IDLE = 9,
    dfuERROR = 10,
};

enum DfuStatusCode : std::uint8_t {
    OK = 0,
    errTARGET = 1,
    errFILE = 2,
    errWRITE = 3,
    errERASE = 4,
    errCHECK_ERASED = 5,
    errPROG = 6,
    errVERIFY = 7,
    errADDRESS = 8,
    errNOTDONE = 9,
    errFIRMWARE = 10,
    errVENDOR = 11,
    errUSBR = 12,
    errPOR = 13,
    errUNKNOWN = 14,
    errSTALLEDPKT = 15,
};

constexpr int DfuDetachTimeoutMs = 1000;
// A polling loop (the recovery into dfuIDLE, the erase) sends no further request once it has
// taken this long: the device has stopped answering, and each unanswered request would cost
// its whole timeout. The loop then ends within it and the one transfer under way.
constexpr std::int64_t PollingBudgetMs = 30000;
constexpr int DfuStatusLength = 6; // the reply to DFU_GETSTATUS

int DfuDetach(DfuDevice* device, int timeoutMs);
int DfuDownload(DfuDevice* device, const std::uint8_t* data, int length);
int DfuUpload(DfuDevice* device, std::uint8_t* data, int length);
int DfuGetStatus(DfuDevice* device, DfuStatus* status); // DfuStatusLength for a full reply, else 0
int DfuClearStatus(DfuDevice* device);
int DfuAbort(DfuDevice* device);
// 1 when dfuIDLE with OK was reported; 0 after 4 answered polls without it, 400 unanswered
// polls, or once the polls have taken PollingBudgetMs.
int DfuBringToIdle(DfuDevice* device);
