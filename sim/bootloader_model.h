// A behavioural model of the chip maker's factory USB DFU bootloader, for every catalogue chip,
// attached to the simulated bus. It keeps the DFU 1.1 state machine, speaks both dialects of the
// command set (AVR8; XMEGA and AVR32) and holds the chip's Flash and EEPROM, which tests read
// and change through the record. One file each: the state machine (dfu_state_machine.cpp), the
// command set and its variants (bootloader_commands.cpp), the injected faults
// (injected_faults.cpp).
//
// How it answers, where the DFU standard leaves room:
// - A command is carried out when its DFU_DNLOAD arrives; the next DFU_GETSTATUS reports the
//   outcome: OK leads to dfuDNLOAD-IDLE (dfuUPLOAD-IDLE after an upload), a refusal to dfuERROR
//   with its status (errADDRESS beyond the memory, errFILE for a refused read, errWRITE for a
//   refused write or erase).
// - A read (03 block or AVR8 05 byte) is uploaded by the next DFU_UPLOAD, also when the read was
//   refused: the upload then brings zeros, and the status tells why.
// - Commands are accepted in dfuIDLE, dfuDNLOAD-SYNC, dfuDNLOAD-IDLE and dfuUPLOAD-IDLE, as the
//   factory bootloaders do. A request that the state does not allow, or a command block it does
//   not understand (wrong length, unknown command, malformed write block), is stalled and leads
//   to dfuERROR with errSTALLEDPKT.
// - Writes replace the bytes; a chip erase (04 00 FF) sets the whole Flash to FF, leaves the
//   EEPROM and lifts the secured mode. A fresh chip is all FF.
// - Selecting a memory unit keeps the selected page. The unit and the page stay selected while
//   the chip is powered, across a close and the next open; only a USB reset selects Flash and
//   page 0 again.
// - 04 03 00 or 04 03 01 ah al followed by an empty DFU_DNLOAD starts the application: the
//   device leaves DFU mode and is gone from the bus.
// - A USB reset leads from appDETACH (and from every DFU state) to dfuIDLE; in appIDLE it does
//   nothing.
#pragma once

#include "sim_bus.h"
#include "simulated_chips.h"

#include "dfu.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim {

enum class FaultKind {
    Stall,      // the request is not carried out and stalls
    Timeout,    // the request is not carried out and times out
    Short,      // OUT: not carried out, half the bytes accepted; IN: carried out, half delivered
    Disconnect, // the device is gone from this request on
    Status,     // a status request carried out, but answered with bStatus/bState below
};

constexpr int AnyRequest = -1;
constexpr int Forever = 0;

// Hits the requests with code `request` (or any) from the nth such request on, counting from 1,
// `times` of them in a row (Forever: all from the nth on).
struct Fault {
    FaultKind kind = FaultKind::Stall;
    int request = AnyRequest;
    int nth = 1;
    int times = 1;
    std::uint8_t bStatus = 0; // Status only; a reported dfuERROR puts the device in dfuERROR
    std::uint8_t bState = 0;
    int seen = 0; // matching requests so far
};

struct BootloaderOptions {
    bool protectedReads = false; // block reads of Flash and EEPROM answered errFILE
    bool eraseRefused = false;   // the erase answered errWRITE
    bool openRefused = false;    // the device cannot be opened (libusb-1.0: access refused)
    bool secured = false;        // reads and writes of Flash and EEPROM refused until an erase
    // Status requests answered errNOTDONE in dfuDNBUSY after an erase; negative: it never ends.
    int eraseBusyPolls = 0;
    // The nth write block (from 1; 0: none) is not written and answered with writeBlockError
    // (errWRITE) in dfuERROR.
    int errorAtWriteBlock = 0;
    std::uint8_t writeBlockError = 3;
    // Flash programmed in whole 16-bit words and pages, as some bootloaders for these chips do
    // it: a write block that does not start on a page is refused (errADDRESS), an odd trailing
    // byte is dropped, and a read of an odd length uploads one byte less.
    bool wordPages = false;
    // The UC3 1.1.x bootloader's pointer defect: it steps through its identification tables
    // (units 4 and 5) by whole records, so a one-byte read above address 0 answers a byte from
    // beyond the table; reads from address 0 are right. AVR32 only.
    bool infoPointerDefect = false;
    // The UC3 bootloader in the first Uc3BootBytes of Flash, kept by its BOOTPROT fuse: writes
    // there are answered OK and dropped, reads give its code, the erase leaves it. AVR32 only.
    bool bootProtected = false;
    // The AVR8 bootloader's own section at the top of Flash (SimulatedChip::avr8BootBytes):
    // write blocks reaching into it are refused (errWRITE), reads give its code, the erase
    // leaves it. AVR8 only.
    bool avr8BootArea = false;
    std::uint8_t startState = 2; // dfuIDLE; or appIDLE (0), dfuERROR (10, with errUNKNOWN)
    int delayMs = 0;             // a real pause before every request, for the demo
    ReachedBy reachedBy = ReachedBy::Both; // the USB libraries that may open its device
    std::vector<Fault> faults;
};

// One simulated bootloader. Plain record: tests read and change its memories and options.
struct Bootloader {
    ChipIndex chip = 0;
    Dialect dialect = Dialect::Avr8;
    int device = -1; // its number on the simulated bus
    BootloaderOptions options;

    std::vector<std::uint8_t> flash;
    std::vector<std::uint8_t> eeprom;
    std::vector<std::uint8_t> bootloaderInfo; // memory unit 4: version, Boot ID 1, Boot ID 2
    std::vector<std::uint8_t> signature;      // memory unit 5; AVR8: the 05 01 30/31/60/61 bytes
    std::uint32_t avr8BootBytes = 0;          // the chip's, kept when avr8BootArea is set

    // The DFU state as the device holds it.
    std::uint8_t state = 2;
    std::uint8_t status = 0;
    bool secured = false;
    int unit = 0;       // XMEGA/AVR32: the selected memory unit
    int page = 0;       // the selected 64 KB page
    int startForm = -1; // the application was started: 0 by 04 03 00, 1 by 04 03 01 ah al

    // What the last command left for the status request and the upload.
    std::uint8_t outcome = 0;
    int busyPolls = 0;
    bool uploadReady = false;
    std::vector<std::uint8_t> upload;
    int pendingStart = -1; // the form of a start command awaiting its empty download

    int requests = 0;    // control transfers received
    int writeBlocks = 0; // well-formed write blocks received

    // Called after the bytes [offset, offset + length) of Flash (0) or EEPROM (1) changed.
    std::function<void(MemoryKind kind, std::size_t offset, std::size_t length)> memoryChanged;
};

// Puts a new bootloader on `bus`; nullptr (and nothing added) for a chip outside 1..39 or a name
// of no simulated chip.
std::shared_ptr<Bootloader> AttachBootloader(int bus, int chip, BootloaderOptions options = {});
std::shared_ptr<Bootloader> AttachBootloader(int bus, const std::string& name,
                                             BootloaderOptions options = {});

// The simulated chip named `name` (letter case ignored), 0 for none.
ChipIndex ChipNamed(const std::string& name);

// The memory of `kind` (0 Flash, 1 EEPROM).
std::vector<std::uint8_t>& MemoryOf(Bootloader& bootloader, MemoryKind kind);

} // namespace sim
