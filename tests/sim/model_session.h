// One simulated bootloader on a fresh bus, opened by hand, with the requests a host sends to it
// written out byte by byte, so the model is driven through usb_control_msg alone.
#pragma once

#include "bootloader_model.h"
#include "dfu_requests.h"
#include "simulated_chips.h"

#include <usb.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<std::uint8_t>;
using StatusPair = std::pair<int, int>; // bStatus, bState

struct Transfer {
    int result = 0;
    Bytes data;
};

inline std::string NameOf(int chip) {
    return sim::SimulatedChipOf(chip)->name;
}

// The write block of the command set for `chip`: header, alignment gap, data, DFU suffix.
inline Bytes WriteBlockFor(int chip, MemoryKind kind, std::size_t address, const Bytes& data) {
    const sim::SimulatedChip& simulated = *sim::SimulatedChipOf(chip);
    const sim::Dialect dialect = sim::DialectOf(simulated.series);
    const bool second = dialect == sim::Dialect::XmegaAvr32;
    const std::size_t header = static_cast<std::size_t>(sim::WriteHeaderSize(dialect));
    const std::size_t gap = second ? address % 64 : 0;
    const std::size_t last = address + data.size() - 1;
    Bytes block(header + gap, 0);
    block[0] = 0x01;
    block[1] = simulated.series != sim::ChipSeries::Xmega && kind == MemoryEeprom ? 1 : 0;
    block[2] = static_cast<std::uint8_t>(address >> 8);
    block[3] = static_cast<std::uint8_t>(address);
    block[4] = static_cast<std::uint8_t>(last >> 8);
    block[5] = static_cast<std::uint8_t>(last);
    block.insert(block.end(), data.begin(), data.end());
    const std::uint16_t product = simulated.productId;
    const Bytes suffix = {0,
                          0,
                          0,
                          0,
                          0x10,
                          'D',
                          'F',
                          'U',
                          0x01,
                          0x10,
                          0x03,
                          0xEB,
                          static_cast<std::uint8_t>(product >> 8),
                          static_cast<std::uint8_t>(product),
                          0xFF,
                          0xFF};
    block.insert(block.end(), suffix.begin(), suffix.end());
    return block;
}

class ModelSession : public testing::Test {
  protected:
    void Attach(int chip, sim::BootloaderOptions options = {}) {
        sim::Reset();
        model = sim::AttachBootloader(sim::AddBus(), chip, std::move(options));
        ASSERT_NE(model, nullptr);
        usb_find_busses();
        usb_find_devices();
        handle = usb_open(usb_get_busses()->devices);
        ASSERT_NE(handle, nullptr);
    }
    void TearDown() override {
        if (handle != nullptr) {
            usb_close(handle);
            handle = nullptr;
        }
        sim::Reset();
    }

    bool SecondDialect() const { return model->dialect == sim::Dialect::XmegaAvr32; }

    int Out(int request, Bytes data = {}, int requestType = 0x21, int index = 0) {
        return usb_control_msg(handle, requestType, request, block++, index,
                               reinterpret_cast<char*>(data.data()), static_cast<int>(data.size()),
                               20000);
    }
    Transfer In(int request, int length) {
        Transfer t;
        t.data.assign(static_cast<std::size_t>(length), 0xEE);
        t.result = usb_control_msg(handle, 0xA1, request, request == DFU_UPLOAD ? block++ : 0, 0,
                                   reinterpret_cast<char*>(t.data.data()), length, 20000);
        t.data.resize(t.result > 0 ? static_cast<std::size_t>(t.result) : 0);
        return t;
    }
    StatusPair Status() {
        const Transfer t = In(DFU_GETSTATUS, 6);
        EXPECT_EQ(t.result, 6);
        return t.result == 6 ? StatusPair{t.data[0], t.data[4]} : StatusPair{-1, -1};
    }
    int State() {
        const Transfer t = In(DFU_GETSTATE, 1);
        return t.result == 1 ? t.data[0] : -1;
    }
    // A command block whose download is accepted whole, then its status.
    StatusPair Command(const Bytes& bytes) {
        EXPECT_EQ(Out(DFU_DNLOAD, bytes), static_cast<int>(bytes.size()));
        return Status();
    }

    // Memory unit (XMEGA/AVR32 only) and 64 KB page of an address, each confirmed with OK.
    void Select(MemoryKind kind, std::size_t address) {
        const int page = static_cast<int>(address / 65536);
        if (SecondDialect()) {
            ASSERT_EQ(Command({0x06, 0x03, 0x00, static_cast<std::uint8_t>(kind)}),
                      StatusPair(OK, dfuDNLOAD_IDLE));
            ASSERT_EQ(Command({0x06, 0x03, 0x01, static_cast<std::uint8_t>(page >> 8),
                               static_cast<std::uint8_t>(page)}),
                      StatusPair(OK, dfuDNLOAD_IDLE));
        } else {
            ASSERT_EQ(Command({0x06, 0x03, 0x00, static_cast<std::uint8_t>(page)}),
                      StatusPair(OK, dfuDNLOAD_IDLE));
        }
    }

    Bytes WriteBlock(MemoryKind kind, std::size_t address, const Bytes& data) const {
        return WriteBlockFor(model->chip, kind, address, data);
    }

    // Selects, sends one write block and gives its status.
    StatusPair Write(MemoryKind kind, std::size_t address, const Bytes& data) {
        Select(kind, address);
        return Command(WriteBlock(kind, address, data));
    }

    // The read block of `length` bytes at `address`: what the upload brought, then the status.
    std::pair<Transfer, StatusPair> Read(MemoryKind kind, std::size_t address, int length) {
        Select(kind, address);
        const std::size_t last = address + static_cast<std::size_t>(length) - 1;
        const std::uint8_t sub = !SecondDialect() && kind == MemoryEeprom ? 0x02 : 0x00;
        EXPECT_EQ(Out(DFU_DNLOAD,
                      {0x03, sub, static_cast<std::uint8_t>(address >> 8),
                       static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(last >> 8),
                       static_cast<std::uint8_t>(last)}),
                  6);
        Transfer upload = In(DFU_UPLOAD, length);
        return {upload, Status()};
    }

    usb_dev_handle* handle = nullptr;
    std::shared_ptr<sim::Bootloader> model;
    int block = 0;
};

// n bytes that differ from their neighbours and from FF.
inline Bytes Pattern(std::size_t n, int seed = 0) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(seed) * 13) % 251);
    }
    return bytes;
}
