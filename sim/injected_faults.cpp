// The faults a test injects into the simulated bootloader's requests (BootloaderOptions::faults):
// which request a fault hits, and how the request then fails. A new kind of fault goes here.
#include "bootloader_model_internal.h"

namespace sim {
namespace {

constexpr int DirectionIn = 0x80;

// The fault hitting this request, if any; every fault that matches its code counts it.
Fault* FaultFor(Bootloader& b, int request) {
    Fault* hit = nullptr;
    for (Fault& fault : b.options.faults) {
        if (fault.request != AnyRequest && fault.request != request) {
            continue;
        }
        ++fault.seen;
        const bool reached = fault.seen >= fault.nth;
        const bool within = fault.times == Forever || fault.seen < fault.nth + fault.times;
        if (hit == nullptr && reached && within) {
            hit = &fault;
        }
    }
    return hit;
}

} // namespace

int RequestWithFaults(Bootloader& b, const ControlSetup& setup, Bytes& data) {
    Fault* fault = FaultFor(b, setup.request);
    if (fault == nullptr) {
        return DfuRequest(b, setup, data);
    }
    const bool in = (setup.requestType & DirectionIn) != 0;
    switch (fault->kind) {
    case FaultKind::Stall:
        return ErrorStall;
    case FaultKind::Timeout:
        return ErrorTimeout;
    case FaultKind::Disconnect:
        if (b.device >= 0) {
            Disconnect(b.device);
        }
        return ErrorNoDevice;
    case FaultKind::Short: {
        if (!in) {
            return static_cast<int>(data.size() / 2);
        }
        const int result = DfuRequest(b, setup, data);
        if (result <= 0) {
            return result;
        }
        data.resize(static_cast<std::size_t>(result / 2));
        return result / 2;
    }
    case FaultKind::Status: {
        const int result = DfuRequest(b, setup, data);
        if (setup.request == DFU_GETSTATUS && result == 6) {
            data[0] = fault->bStatus;
            data[4] = fault->bState;
            if (fault->bState == dfuERROR) {
                EnterError(b, fault->bStatus);
            }
        }
        return result;
    }
    }
    return DfuRequest(b, setup, data);
}

} // namespace sim
