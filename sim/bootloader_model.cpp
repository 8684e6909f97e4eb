#include "bootloader_model.h"

#include "dfu_requests.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <thread>

namespace sim {
namespace {

constexpr int RequestOut = 0x21; // host to device, class, interface
constexpr int RequestIn = 0xA1;  // device to host, class, interface
constexpr int DirectionIn = 0x80;
constexpr int InterfaceNumber = 0;
constexpr std::size_t PageBytes = 65536;
constexpr std::size_t SuffixSize = 16;
constexpr int UnitBytes = 64;              // the XMEGA/AVR32 write gap aligns the data to these
constexpr std::size_t WordPageBytes = 128; // the Flash page of a bootloader with wordPages
constexpr std::size_t WordBytes = 2;

// The first bytes of the command blocks, as the bootloaders' documentation gives them.
constexpr std::uint8_t CommandWriteBlock = 0x01;
constexpr std::uint8_t CommandReadBlock = 0x03;
constexpr std::uint8_t CommandEraseOrStart = 0x04;
constexpr std::uint8_t CommandReadInfo = 0x05;
constexpr std::uint8_t CommandSelect = 0x06;
constexpr std::uint8_t ReadAvr8Eeprom = 0x02;
constexpr std::uint8_t EraseWholeChip = 0xFF;

// Memory units of the XMEGA/AVR32 dialect.
constexpr int UnitFlash = 0;
constexpr int UnitEeprom = 1;
constexpr int UnitBootloader = 4;
constexpr int UnitSignature = 5;

using Bytes = std::vector<std::uint8_t>;

bool SecondDialect(const Bootloader& b) {
    return b.dialect == Dialect::XmegaAvr32;
}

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

Bytes* UnitMemory(Bootloader& b, int unit) {
    switch (unit) {
    case UnitFlash:
        return &b.flash;
    case UnitEeprom:
        return &b.eeprom;
    case UnitBootloader:
        return &b.bootloaderInfo;
    case UnitSignature:
        return &b.signature;
    default:
        return nullptr;
    }
}

// Flash and EEPROM are what protection and securing guard; the identification units are read-only.
bool IsMemory(int unit) {
    return unit == UnitFlash || unit == UnitEeprom;
}

// Whether the unit is the Flash of a bootloader that programs and reads it in whole words.
bool InWords(const Bootloader& b, int unit) {
    return b.options.wordPages && unit == UnitFlash;
}

// The bytes of n that such a bootloader takes: no half word.
std::size_t WholeWords(std::size_t n) {
    return n / WordBytes * WordBytes;
}

int Word(const Bytes& d, std::size_t at) {
    return d[at] << 8 | d[at + 1];
}

std::size_t Address(const Bootloader& b, int low) {
    return static_cast<std::size_t>(b.page) * PageBytes + static_cast<std::size_t>(low);
}

// 01 mm ah al zh zl, zeros up to the header size, the alignment gap, the data, the DFU suffix.
bool WriteBlock(Bootloader& b, const Bytes& d) {
    const bool second = SecondDialect(b);
    const std::size_t header = static_cast<std::size_t>(WriteHeaderSize(b.dialect));
    if (d.size() < header + SuffixSize) {
        return false;
    }
    const int firstLow = Word(d, 2);
    const int lastLow = Word(d, 4);
    if (lastLow < firstLow) {
        return false;
    }
    const std::size_t n = static_cast<std::size_t>(lastLow - firstLow + 1);
    const std::size_t gap = second ? static_cast<std::size_t>(firstLow % UnitBytes) : 0;
    if (d.size() != header + gap + n + SuffixSize) {
        return false;
    }
    int unit = b.unit; // the XMEGA/AVR32 dialect ignores the memory byte
    if (!second) {
        if (d[1] > 1) {
            return false;
        }
        unit = d[1];
    }
    ++b.writeBlocks;
    if (b.writeBlocks == b.options.errorAtWriteBlock) {
        b.outcome = b.options.writeBlockError;
        return true;
    }
    Bytes& memory = *UnitMemory(b, unit);
    const std::size_t first = Address(b, firstLow);
    const bool inWords = InWords(b, unit);
    const std::size_t kept = inWords ? WholeWords(n) : n; // no half word is programmed
    if (!IsMemory(unit) || b.secured) {
        b.outcome = errWRITE;
    } else if (first + n > memory.size() || (inWords && first % WordPageBytes != 0)) {
        b.outcome = errADDRESS;
    } else if (kept > 0) {
        std::copy_n(d.begin() + static_cast<std::ptrdiff_t>(header + gap), kept,
                    memory.begin() + static_cast<std::ptrdiff_t>(first));
        if (b.memoryChanged) {
            b.memoryChanged(unit, first, kept);
        }
    }
    return true;
}

// 03 ss ah al zh zl: the bytes wait for the next upload.
bool ReadBlock(Bootloader& b, const Bytes& d) {
    if (d.size() != 6) {
        return false;
    }
    int unit = b.unit;
    if (SecondDialect(b)) {
        if (d[1] != 0x00) {
            return false;
        }
    } else if (d[1] == 0x00 || d[1] == ReadAvr8Eeprom) {
        unit = d[1] == ReadAvr8Eeprom ? UnitEeprom : UnitFlash;
    } else {
        return false;
    }
    const int firstLow = Word(d, 2);
    const int lastLow = Word(d, 4);
    if (lastLow < firstLow) {
        return false;
    }
    const std::size_t n = static_cast<std::size_t>(lastLow - firstLow + 1);
    const std::size_t first = Address(b, firstLow);
    const Bytes& memory = *UnitMemory(b, unit);
    // Reading whole words, such a bootloader leaves out the half word at the end.
    b.upload.assign(InWords(b, unit) ? WholeWords(n) : n, 0);
    b.uploadReady = true;
    if (IsMemory(unit) && (b.secured || b.options.protectedReads)) {
        b.outcome = errFILE;
    } else if (first + n > memory.size()) {
        b.outcome = errADDRESS;
    } else {
        std::copy_n(memory.begin() + static_cast<std::ptrdiff_t>(first), b.upload.size(),
                    b.upload.begin());
    }
    return true;
}

// 04 00 FF erases the chip; 04 03 00 and 04 03 01 ah al announce the start of the application.
bool EraseOrStart(Bootloader& b, const Bytes& d) {
    if (d.size() == 3 && d[1] == 0x00 && d[2] == EraseWholeChip) {
        if (b.options.eraseRefused) {
            b.outcome = errWRITE;
            return true;
        }
        std::fill(b.flash.begin(), b.flash.end(), 0xFF);
        b.secured = false;
        if (b.memoryChanged) {
            b.memoryChanged(MemoryFlash, 0, b.flash.size());
        }
        b.busyPolls = b.options.eraseBusyPolls;
        return true;
    }
    const bool form0 = d.size() == 3 && d[1] == 0x03 && d[2] == 0x00;
    const bool form1 = d.size() == 5 && d[1] == 0x03 && d[2] == 0x01;
    if (!form0 && !form1) {
        return false;
    }
    b.pendingStart = form0 ? 0 : 1;
    return true;
}

// AVR8 05 gg ii: version and Boot IDs in group 0, the signature bytes in group 1.
bool InfoByte(Bootloader& b, const Bytes& d) {
    if (SecondDialect(b) || d.size() != 3) {
        return false;
    }
    constexpr std::array<std::uint8_t, 4> signatureIndex = {0x30, 0x31, 0x60, 0x61};
    const std::uint8_t* value = nullptr;
    if (d[1] == 0x00 && d[2] < b.bootloaderInfo.size()) {
        value = &b.bootloaderInfo[d[2]];
    } else if (d[1] == 0x01) {
        const auto at = std::find(signatureIndex.begin(), signatureIndex.end(), d[2]);
        if (at != signatureIndex.end()) {
            value = &b.signature[static_cast<std::size_t>(at - signatureIndex.begin())];
        }
    }
    if (value == nullptr) {
        b.outcome = errADDRESS;
        return true;
    }
    b.upload = {*value};
    b.uploadReady = true;
    return true;
}

// 06 03 00 nn: the page (AVR8) or the memory unit (XMEGA/AVR32); 06 03 01 ph pl: the page.
bool Select(Bootloader& b, const Bytes& d) {
    if (d.size() == 4 && d[1] == 0x03 && d[2] == 0x00) {
        if (!SecondDialect(b)) {
            b.page = d[3];
        } else if (UnitMemory(b, d[3]) == nullptr) {
            b.outcome = errADDRESS;
        } else {
            b.unit = d[3];
        }
        return true;
    }
    if (SecondDialect(b) && d.size() == 5 && d[1] == 0x03 && d[2] == 0x01) {
        b.page = Word(d, 3);
        return true;
    }
    return false;
}

bool Command(Bootloader& b, const Bytes& d) {
    switch (d[0]) {
    case CommandWriteBlock:
        return WriteBlock(b, d);
    case CommandReadBlock:
        return ReadBlock(b, d);
    case CommandEraseOrStart:
        return EraseOrStart(b, d);
    case CommandReadInfo:
        return InfoByte(b, d);
    case CommandSelect:
        return Select(b, d);
    default:
        return false;
    }
}

int Download(Bootloader& b, const Bytes& data) {
    const bool accepting = b.state == dfuIDLE || b.state == dfuDNLOAD_SYNC ||
                           b.state == dfuDNLOAD_IDLE || b.state == dfuUPLOAD_IDLE;
    if (!accepting || b.busyPolls != 0) {
        return Refuse(b);
    }
    if (b.outcome != OK) { // the last command failed and nobody asked
        b.state = dfuERROR;
        b.status = b.outcome;
        DropPending(b);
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
    if (!Command(b, data)) {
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
        b.state = dfuERROR;
        b.status = b.outcome;
        DropPending(b);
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

int Request(Bootloader& b, const ControlSetup& setup, Bytes& data) {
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

int Handle(Bootloader& b, const ControlSetup& setup, Bytes& data) {
    if (b.options.delayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(b.options.delayMs));
    }
    ++b.requests;
    Fault* fault = FaultFor(b, setup.request);
    if (fault == nullptr) {
        return Request(b, setup, data);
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
        const int result = Request(b, setup, data);
        if (result <= 0) {
            return result;
        }
        data.resize(static_cast<std::size_t>(result / 2));
        return result / 2;
    }
    case FaultKind::Status: {
        const int result = Request(b, setup, data);
        if (setup.request == DFU_GETSTATUS && result == 6) {
            data[0] = fault->bStatus;
            data[4] = fault->bState;
            if (fault->bState == dfuERROR) {
                b.state = dfuERROR;
                b.status = fault->bStatus;
                DropPending(b);
            }
        }
        return result;
    }
    }
    return Request(b, setup, data);
}

void Reset(Bootloader& b) {
    if (b.state == appIDLE) {
        return;
    }
    DropPending(b);
    b.state = dfuIDLE;
    b.status = OK;
    b.unit = UnitFlash;
    b.page = 0;
}

} // namespace

std::shared_ptr<Bootloader> AttachBootloader(int bus, int chip, BootloaderOptions options) {
    const SimulatedChip* memories = SimulatedChipOf(chip);
    if (memories == nullptr) {
        return nullptr;
    }
    auto b = std::make_shared<Bootloader>();
    b->chip = static_cast<ChipIndex>(chip);
    b->dialect = DialectOf(memories->series);
    b->flash.assign(memories->flashBytes, 0xFF);
    b->eeprom.assign(memories->eepromBytes, 0xFF);
    b->bootloaderInfo.assign(memories->bootloader.begin(), memories->bootloader.end());
    b->signature.assign(memories->signature.begin(), memories->signature.end());
    b->state = options.startState;
    b->status = options.startState == dfuERROR ? errUNKNOWN : OK;
    b->secured = options.secured;
    b->options = std::move(options);

    DeviceSpec description = Device(memories->productId);
    description.control = [b](const ControlSetup& setup, Bytes& data) {
        return Handle(*b, setup, data);
    };
    description.reset = [b] { Reset(*b); };
    b->device = AddDevice(bus, std::move(description));
    return b;
}

std::shared_ptr<Bootloader> AttachBootloader(int bus, const std::string& name,
                                             BootloaderOptions options) {
    return AttachBootloader(bus, ChipNamed(name), std::move(options));
}

ChipIndex ChipNamed(const std::string& name) {
    const auto lower = [](std::string text) {
        for (char& c : text) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return text;
    };
    for (int chip = 1; chip <= SimulatedChipCount; ++chip) {
        if (lower(SimulatedChipOf(chip)->name) == lower(name)) {
            return static_cast<ChipIndex>(chip);
        }
    }
    return 0;
}

std::vector<std::uint8_t>& MemoryOf(Bootloader& bootloader, MemoryKind kind) {
    return kind == MemoryEeprom ? bootloader.eeprom : bootloader.flash;
}

} // namespace sim
