// The DFU 1.1 state machine of the simulated bootloader: which request each state allows,
// where it leads, and what the status and the upload report of the last command.
#include "bootloader_model_internal.h"

#include <algorithm>

namespace sim {
namespace {

constexpr int RequestOut = 0x21; // host to device, class, interface
constexpr int RequestIn = 0xA1;  // device to host, class, interface
constexpr int InterfaceNumber = 0;
bool InDfuMode(const Bootloader& b) {
    return b.state != appIDLE && b.state != appDETACH;
}

void DropPending(Bootloader& b) {
    b.outcome = OK;
    b.busyPolls = 0;
    b.uploadReady = false;
    b.upload.clear();
    b.pendingStart = -1;
}

// A request that the state does not allow, or a command block that is not understood.
int Refuse(Bootloader& b) {
    if (InDfuMode(b) && b.state != dfuERROR) {
        b.state = dfuERROR;
        b.status = errSTALLEDPKT;
    }
    DropPending(b);
    return ErrorStall;
}

int Download(Bootloader& b, const Bytes& data) {
    const bool accepting = b.state == dfuIDLE || b.state == dfuDNLOAD_SYNC ||
                           b.state == dfuDNLOAD_IDLE || b.state == dfuUPLOAD_IDLE;
    if (!accepting || b.busyPolls != 0) {
        return Refuse(b);
    }
    if (b.outcome != OK) { // the last command failed and nobody asked
        EnterError(b, b.outcome);
        return ErrorStall;
    }
    if (data.empty()) {
        if (b.pendingStart >= 0) {
            b.startForm = b.pendingStart;
            DropPending(b);
            b.state = appIDLE;
            if (b.device >= 0) {
                Disconnect(b.device);
            }
            return 0;
        }
        if (b.state != dfuDNLOAD_SYNC && b.state != dfuDNLOAD_IDLE) {
            return Refuse(b);
        }
        DropPending(b); // end of the download: manifestation, which needs no reset here
        b.state = dfuMANIFEST_SYNC;
        return 0;
    }
    DropPending(b);
    if (!CarryOutCommand(b, data)) {
        return Refuse(b);
    }
    b.state = dfuDNLOAD_SYNC;
    return static_cast<int>(data.size());
}

// The length the host asked for in an IN request.
std::size_t Asked(const ControlSetup& setup) {
    return static_cast<std::size_t>(std::max(setup.length, 0));
}

int Upload(Bootloader& b, const ControlSetup& setup, Bytes& data) {
    if (!b.uploadReady || (b.state != dfuDNLOAD_SYNC && b.state != dfuDNLOAD_IDLE)) {
        return Refuse(b);
    }
    const std::size_t length = std::min(b.upload.size(), Asked(setup));
    data.assign(b.upload.begin(), b.upload.begin() + static_cast<std::ptrdiff_t>(length));
    b.uploadReady = false;
    b.upload.clear();
    b.state = dfuUPLOAD_IDLE;
    return static_cast<int>(data.size());
}

int Reply(Bytes& data, const ControlSetup& setup, Bytes reply) {
    reply.resize(std::min(reply.size(), Asked(setup)));
    data = std::move(reply);
    return static_cast<int>(data.size());
}

int GetStatus(Bootloader& b, const ControlSetup& setup, Bytes& data) {
    const bool working = b.state == dfuDNLOAD_SYNC || b.state == dfuDNBUSY;
    if (working && b.busyPolls != 0) {
        if (b.busyPolls > 0) {
            --b.busyPolls;
        }
        b.state = dfuDNBUSY;
        return Reply(data, setup, {errNOTDONE, 0, 0, 0, dfuDNBUSY, 0});
    }
    if (working) {
        b.state = dfuDNLOAD_IDLE;
    } else if (b.state == dfuMANIFEST_SYNC) {
        b.state = dfuIDLE;
    }
    if (b.outcome != OK) {
        EnterError(b, b.outcome);
    }
    return Reply(data, setup, {b.status, 0, 0, 0, b.state, 0});
}

int ClearStatus(Bootloader& b) {
    if (b.state != dfuERROR) {
        return Refuse(b);
    }
    b.state = dfuIDLE;
    b.status = OK;
    DropPending(b);
    return 0;
}

int Abort(Bootloader& b) {
    const bool abortable = b.state == dfuIDLE || b.state == dfuDNLOAD_SYNC ||
                           b.state == dfuDNLOAD_IDLE || b.state == dfuMANIFEST_SYNC ||
                           b.state == dfuUPLOAD_IDLE;
    if (!abortable || b.busyPolls != 0) {
        return Refuse(b);
    }
    DropPending(b);
    b.state = dfuIDLE;
    return 0;
}

} // namespace

void EnterError(Bootloader& b, std::uint8_t status) {
    b.state = dfuERROR;
    b.status = status;
    DropPending(b);
}

int DfuRequest(Bootloader& b, const ControlSetup& setup, Bytes& data) {
    const bool out = setup.requestType == RequestOut;
    const bool in = setup.requestType == RequestIn;
    if ((!out && !in) || setup.index != InterfaceNumber) {
        return ErrorStall; // not a class request to this interface
    }
    const bool dfuMode = InDfuMode(b);
    switch (setup.request) {
    case DFU_DETACH:
        if (out && !dfuMode) {
            b.state = appDETACH;
            return 0;
        }
        break;
    case DFU_DNLOAD:
        if (out && dfuMode) {
            return Download(b, data);
        }
        break;
    case DFU_UPLOAD:
        if (in && dfuMode) {
            return Upload(b, setup, data);
        }
        break;
    case DFU_GETSTATUS:
        if (in) {
            return GetStatus(b, setup, data);
        }
        break;
    case DFU_CLRSTATUS:
        if (out && dfuMode) {
            return ClearStatus(b);
        }
        break;
    case DFU_GETSTATE:
        if (in) {
            return Reply(data, setup, {b.state});
        }
        break;
    case DFU_ABORT:
        if (out && dfuMode) {
            return Abort(b);
        }
        break;
    default:
        break;
    }
    return Refuse(b);
}

void DfuReset(Bootloader& b) {
    if (b.state == appIDLE) {
        return;
    }
    DropPending(b);
    b.state = dfuIDLE;
    b.status = OK;
    ResetSelection(b);
}

} // namespace sim
