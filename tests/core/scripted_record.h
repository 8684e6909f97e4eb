// A connection opened by hand on one scripted bootloader, so that only the requests of the
// operation under test are logged, and those requests as short lines with the pauses between.
#pragma once

#include "chip_catalogue.h"
#include "dfu.h"
#include "dfu_library_internal.h"
#include "dfu_requests.h"
#include "scripted_dfu.h"
#include "sim_bus.h"
#include "sim_handles.h"
#include "test_pause.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

constexpr int ATmega32U4 = 8;
constexpr int AT90USB162 = 2;
constexpr int AT90USB1287 = 6;
constexpr int ATxmega128A1U = 32;
constexpr int AT32UC3A = 36;

using Reply = sim::StatusReply;

inline std::vector<int> progressReported;
inline void RecordProgress(int percent) {
    progressReported.push_back(percent);
}

// "DNLOAD [06 03 00 00]" for commands, "DNLOAD 1072 [01 00 00 00 03 FF]" for write blocks (size
// and header start), "GETSTATUS", "UPLOAD 1000", "CLRSTATUS"; a request that did not give what
// it asked for gets " -> result". "pause 100" stands where the erase waited.
inline std::string ShortLine(const sim::BusCall& call) {
    const sim::ControlSetup& s = call.setup;
    std::string line;
    switch (s.request) {
    case 1:
        if (call.data.size() > 16) {
            line = "DNLOAD " + std::to_string(call.data.size()) + " [" +
                   sim::HexBytes({call.data.begin(), call.data.begin() + 6}) + "]";
        } else {
            line = "DNLOAD [" + sim::HexBytes(call.data) + "]";
        }
        return call.result == s.length ? line : line + " -> " + std::to_string(call.result);
    case 2:
        line = "UPLOAD " + std::to_string(s.length);
        return call.result == s.length ? line : line + " -> " + std::to_string(call.result);
    case 3:
        return call.result == 6 ? "GETSTATUS" : "GETSTATUS -> " + std::to_string(call.result);
    case 4:
        return "CLRSTATUS";
    default:
        return sim::FormatCall(call);
    }
}

// Status replies to script and the lines they give.
inline const Reply Ok{Reply::Full, OK, dfuIDLE};
inline const Reply NoReply{Reply::None};
inline Reply Refused(std::uint8_t status, std::uint8_t state) {
    return Reply{Reply::Full, status, state};
}
inline const std::string Status = "GETSTATUS";
inline const std::string Clear = "CLRSTATUS";

class ScriptedRecord : public testing::Test {
  protected:
    void SetUp() override {
        sim::Reset();
        ASSERT_EQ(DfuInitLibrary(), 1);
    }
    void TearDown() override {
        if (device.usb.handle != nullptr) {
            sim::CloseHandle(device.usb);
        }
    }

    // Opens catalogue row `chip` on a fresh scripted device; `upload`, when given, answers
    // every DFU_UPLOAD instead of the script.
    void Open(int chip, sim::ControlHandler upload = nullptr) {
        if (device.usb.handle != nullptr) {
            sim::CloseHandle(device.usb);
        }
        sim::Reset();
        *dfu = sim::ScriptedDfu{};
        sim::DeviceSpec description = sim::ScriptedDevice(ChipProductId(chip), dfu);
        description.control = [scripted = description.control, upload, pauses = pausesAt](
                                  const sim::ControlSetup& setup, std::vector<std::uint8_t>& data) {
            pauses->push_back(PausesTaken().size());
            if (upload && setup.request == DFU_UPLOAD) {
                return upload(setup, data);
            }
            return scripted(setup, data);
        };
        sim::AddDevice(sim::AddBus(), description);
        device = DfuDevice{};
        device.usb = sim::OpenFirstDevice();
        ASSERT_NE(device.usb.handle, nullptr);
        device.productId = ChipProductId(chip);
        device.vendorId = DFU_VENDOR_ID;
        device.chipIndex = static_cast<ChipIndex>(chip);
        device.family = ChipFamilyOf(chip);
        device.progressCallback = RecordProgress;
        Forget();
    }

    // Starts a new sequence: empty log, no pauses, no progress, no error.
    void Forget() {
        DfuSetLastError(DfuErrorNone);
        sim::ClearCalls();
        pausesAt->clear();
        ResetPauses();
        progressReported.clear();
    }

    std::vector<std::string> Requests() const {
        std::vector<std::string> lines;
        std::size_t pausesShown = 0;
        auto showPausesUpTo = [&](std::size_t count) {
            for (; pausesShown < count; ++pausesShown) {
                lines.push_back("pause " + std::to_string(PausesTaken()[pausesShown]));
            }
        };
        const std::vector<sim::BusCall>& calls = sim::Calls();
        for (std::size_t i = 0; i < calls.size(); ++i) {
            showPausesUpTo(i < pausesAt->size() ? (*pausesAt)[i] : PausesTaken().size());
            lines.push_back(ShortLine(calls[i]));
        }
        showPausesUpTo(PausesTaken().size());
        return lines;
    }

    // The data stages of the downloads, in order.
    static std::vector<std::vector<std::uint8_t>> Downloads() {
        std::vector<std::vector<std::uint8_t>> sent;
        for (const sim::BusCall& call : sim::Calls()) {
            if (call.setup.request == 1) {
                sent.push_back(call.data);
            }
        }
        return sent;
    }

    std::shared_ptr<sim::ScriptedDfu> dfu = std::make_shared<sim::ScriptedDfu>();
    std::shared_ptr<std::vector<std::size_t>> pausesAt =
        std::make_shared<std::vector<std::size_t>>();
    DfuDevice device{};
};
