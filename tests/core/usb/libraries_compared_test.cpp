// Jobs through libusb-0.1 and through libusb-1.0, in one program, on the same simulated chip:
// the same requests with the same arguments, lengths and timeouts in the same order, the same
// opening and closing around them, and the same results and errors, also when a request stalls,
// times out, comes back short or finds the device gone.
#include "bootloader_model.h"
#include "bus_log.h"
#include "dfu.h"
#include "dfu_requests.h"
#include "libusb0_binding.h"
#include "libusb1_binding.h"
#include "sim_bus.h"
#include "usb_sim_binding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The bus log with each call named by what it does, whichever library made it; a scan is one
// line however many calls it takes. The start of the library is left out: libusb-1.0 makes its
// context once per run, libusb-0.1 is initialised at every start.
std::vector<std::string> CallsByWhatTheyDo(const LibraryCalls& names) {
    std::vector<std::string> lines;
    for (const sim::BusCall& call : sim::Calls()) {
        const std::string& name = call.name;
        const std::string argument = " " + std::to_string(call.argument);
        if (name == names.scan.front()) {
            lines.push_back("scan");
        } else if (std::find(names.scan.begin(), names.scan.end(), name) != names.scan.end()) {
            continue;
        } else if (name == names.init) {
            continue;
        } else if (name == names.open) {
            lines.push_back("open");
        } else if (name == names.setConfiguration) {
            lines.push_back("configuration" + argument);
        } else if (name == names.claimInterface) {
            lines.push_back("claim" + argument);
        } else if (name == names.releaseInterface) {
            lines.push_back("release" + argument);
        } else if (name == names.reset) {
            lines.push_back("reset");
        } else if (name == names.close) {
            lines.push_back("close");
        } else if (name == names.control) {
            lines.push_back(sim::FormatCall(call) + " timeout " +
                            std::to_string(call.setup.timeout));
        } else {
            lines.push_back("unknown " + name);
        }
    }
    return lines;
}

struct JobRun {
    std::vector<std::string> calls;
    std::vector<int> results; // of each operation, then the last error it left
};

// Opens "Auto", identifies, erases, writes and reads back Flash and EEPROM, and closes.
JobRun Job(const UsbBinding& binding, const sim::BootloaderOptions& options) {
    sim::Reset();
    sim::UseBinding(binding);
    sim::AttachBootloader(sim::AddBus(), "ATmega32U4", options);
    JobRun run;
    const auto note = [&run](int result) {
        run.results.push_back(result);
        run.results.push_back(DfuGetLastError());
    };
    run.results.push_back(DfuInitLibrary()); // the error of the run before is left
    DfuDevice* device = DfuOpenChip(0);
    note(device != nullptr);
    ChipInfo info{};
    note(DfuReadChipInfo(device, &info));
    note(DfuEraseChip(device));
    std::vector<std::uint8_t> image(700);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7);
    }
    std::vector<std::uint8_t> readBack(image.size());
    for (MemoryKind kind : {MemoryFlash, MemoryEeprom}) {
        note(DfuWriteMemory(device, image.data(), static_cast<std::int32_t>(image.size()), kind));
        note(DfuReadMemory(device, readBack.data(), static_cast<std::int32_t>(readBack.size()),
                           kind));
        note(readBack == image);
    }
    note(DfuCloseDevice(device));
    run.calls = CallsByWhatTheyDo(CallsOf(binding));
    return run;
}

TEST(LibrariesCompared, TheSameJobPutsTheSameRequestsOnTheBusThroughEitherLibrary) {
    using sim::Fault;
    using sim::FaultKind;
    struct Case {
        const char* name;
        std::vector<Fault> faults;
    };
    const Case cases[] = {
        {"no fault", {}},
        {"a request stalls", {Fault{FaultKind::Stall, sim::AnyRequest, 9}}},
        {"a status request times out", {Fault{FaultKind::Timeout, DFU_GETSTATUS, 6}}},
        {"an upload comes back short", {Fault{FaultKind::Short, DFU_UPLOAD, 3}}},
        {"a download is cut short", {Fault{FaultKind::Short, DFU_DNLOAD, 5}}},
        {"the device vanishes during the job", {Fault{FaultKind::Disconnect, sim::AnyRequest, 30}}},
        {"the device vanishes while it is opened", {Fault{FaultKind::Disconnect, DFU_ABORT, 1}}},
    };
    const UsbBinding& suiteBinding = *UsbBindings().front();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::BootloaderOptions options;
        options.faults = c.faults;
        const JobRun libusb0 = Job(Libusb0Binding, options);
        const JobRun libusb1 = Job(Libusb1Binding, options);
        EXPECT_GT(libusb0.calls.size(), 10u); // the job reached the bus
        EXPECT_EQ(libusb1.calls, libusb0.calls);
        EXPECT_EQ(libusb1.results, libusb0.results);
    }
    sim::UseBinding(suiteBinding);
}

} // namespace
