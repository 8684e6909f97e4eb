// The drop-in library's configuration. Environment variables, read once, at the program's first
// call (usb_init or libusb_init):
//
// TARVIK_SIM_CHIPS      The chips on the simulated bus, in bus order: catalogue names separated
//                       by ',', each followed by its options, each option after a ':'.
//                       Names are matched without regard to letter case; blanks around names and
//                       options are ignored. Unset or empty: a bus with no chip.
//                         "ATmega32U4,ATxmega128A1U:protected:erase-busy=3"
//                       Options:
//                         protected        block reads of Flash and EEPROM answered errFILE
//                         erase-refused    the chip erase answered errWRITE
//                         no-access        the chip cannot be opened: libusb-0.1 gives no
//                                          handle, libusb-1.0 refuses access
//                         secured          reads and writes refused until a chip erase
//                         word-pages       Flash programmed in whole words and 128-byte pages: a
//                                          block not starting on a page refused, an odd last
//                                          byte dropped, an odd read one byte short
//                         boot-area        AVR8: the bootloader's own section at the top of
//                                          Flash: writes into it refused, the erase leaves it
//                         bootprot         AVR32: the bootloader's first 8 KB of Flash: writes
//                                          there answered OK and dropped, the erase leaves it
//                         pointer-defect   AVR32: a one-byte read above address 0 of units 4
//                                          and 5 answers a byte from beyond the table
//                         erase-busy=N     N status requests after an erase answered errNOTDONE
//                                          in dfuDNBUSY; erase-busy=forever: it never ends
//                         block-error=N    the Nth write block is not written and answered
//                                          errWRITE in dfuERROR
//                         start=STATE      the state at start: dfuIDLE (the default), appIDLE
//                                          or dfuERROR
//                         stall=N          the Nth control request to the chip stalls,
//                         timeout=N          times out,
//                         short=N            transfers half its bytes,
//                         disconnect=N       or finds the chip gone from the bus
//                         status=N/S/T     the Nth status request is answered with bStatus S in
//                                          bState T (decimal numbers)
//                         mute-status=N    no status request from the Nth on is answered
//                         library=L        only the USB library L (libusb-0.1 or libusb-1.0) may
//                                          open the chip, as a board bound on Windows to WinUSB
//                                          (libusb-1.0) or to libusb0.sys (libusb-0.1): libusb-0.1
//                                          does not list a libusb-1.0 chip, libusb-1.0 lists a
//                                          libusb-0.1 chip but cannot open it. Unset: both may
//                                          open it.
//                       Requests are counted per chip from 1, over the whole run.
// TARVIK_SIM_STATE_DIR  A directory (made if missing) that keeps each chip's memories between
//                       runs, as "<position>-<name>-flash.bin" and "<position>-<name>-eeprom.bin"
//                       (position from 1 in TARVIK_SIM_CHIPS, the name with each run of other
//                       characters than letters and digits made one '_'), and receives the
//                       run's transfer log "transfers.log": one line per libusb call.
// TARVIK_SIM_DELAY_MS   A pause in milliseconds before every control request (0 to 60000), so
//                       that a job takes visible time.
//
// A setting that is not understood is reported on the standard error, and the bus stays empty.
#include "dropin_config.h"

#include "chip_options.h"
#include "sim_bus.h"
#include "state_files.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace sim {
namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool Delay(const std::string& text, int& delayMs) {
    delayMs = 0;
    if (text.empty()) {
        return true;
    }
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, delayMs);
    return failure == std::errc{} && stop == end && delayMs >= 0 && delayMs <= 60000;
}

bool Configure(const DropInSettings& settings, std::vector<std::shared_ptr<Bootloader>>& attached,
               std::string& error) {
    int delayMs = 0;
    if (!Delay(settings.delayMs, delayMs)) {
        error = "TARVIK_SIM_DELAY_MS is not a number of milliseconds from 0 to 60000: \"" +
                settings.delayMs + "\"";
        return false;
    }
    std::vector<ChipEntry> chips;
    if (!ParseChipList(settings.chips, chips, error)) {
        error = "TARVIK_SIM_CHIPS: " + error;
        return false;
    }
    const std::filesystem::path dir = settings.stateDir;
    if (!dir.empty()) {
        std::error_code failure;
        std::filesystem::create_directories(dir, failure);
        if (failure || !LogCallsTo(dir / "transfers.log", error)) {
            error = "TARVIK_SIM_STATE_DIR: cannot use " + dir.string();
            return false;
        }
    }
    const int bus = AddBus();
    for (std::size_t i = 0; i < chips.size(); ++i) {
        chips[i].options.delayMs = delayMs;
        const auto chip = AttachBootloader(bus, chips[i].chip, chips[i].options);
        attached.push_back(chip);
        if (!dir.empty() && !KeepMemories(dir, static_cast<int>(i) + 1, *chip, error)) {
            error = "TARVIK_SIM_STATE_DIR: " + error;
            return false;
        }
    }
    return true;
}

} // namespace

DropInSettings DropInSettingsFromEnvironment() {
    return {Variable("TARVIK_SIM_CHIPS"), Variable("TARVIK_SIM_STATE_DIR"),
            Variable("TARVIK_SIM_DELAY_MS")};
}

bool ConfigureDropIn(const DropInSettings& settings,
                     std::vector<std::shared_ptr<Bootloader>>& chips, std::string& error) {
    Reset();
    chips.clear();
    if (Configure(settings, chips, error)) {
        return true;
    }
    chips.clear();
    Reset();
    AddBus();
    return false;
}

} // namespace sim
