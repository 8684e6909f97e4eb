// The catalogue against the simulator's own table of the chips: both are written from the
// datasheets, each by itself, so a slip in a product id, a family or a name in either shows here.
#include "bootloader_model.h"
#include "bus_log.h"
#include "chip_catalogue.h"
#include "dfu_library_internal.h"
#include "dfu_requests.h"
#include "sim_bus.h"
#include "simulated_chips.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

ChipFamily FamilyOf(sim::ChipSeries series) {
    switch (series) {
    case sim::ChipSeries::Avr8:
        return FamilyAvr8;
    case sim::ChipSeries::Xmega:
        return FamilyXmega;
    case sim::ChipSeries::Avr32:
        return FamilyAvr32;
    }
    return FamilyNone;
}

// "Auto" takes the first chip of the list with the found product id, so of two chips that
// share a bootloader the first is named.
int FirstSimulatedWithProduct(std::uint16_t productId) {
    for (int chip = 1; chip <= sim::SimulatedChipCount; ++chip) {
        if (sim::SimulatedChipOf(chip)->productId == productId) {
            return chip;
        }
    }
    return 0;
}

// The data stage of the first write block on the bus.
std::optional<std::size_t> FirstWriteBlockLength() {
    for (const sim::BusCall& call : sim::Calls()) {
        // Command blocks are at most 6 bytes; a write block carries a header and a suffix.
        if (call.name == Usb().control && call.setup.request == DFU_DNLOAD &&
            call.data.size() > 6) {
            return call.data.size();
        }
    }
    return std::nullopt;
}

class CatalogueAgainstModel : public testing::Test {
  protected:
    void SetUp() override {
        sim::Reset();
        ASSERT_EQ(DfuInitLibrary(), 1);
    }
    void TearDown() override { sim::Reset(); }
};

TEST_F(CatalogueAgainstModel, BothStateTheSameChipsInTheSameOrder) {
    ASSERT_EQ(sim::SimulatedChipCount, CHIP_COUNT);
    for (int chip = 1; chip <= CHIP_COUNT; ++chip) {
        const sim::SimulatedChip& simulated = *sim::SimulatedChipOf(chip);
        SCOPED_TRACE(simulated.name);
        EXPECT_EQ(ChipName(chip), simulated.name);
    }
}

// The sizes that read takes and that the fit check holds an image against.
TEST_F(CatalogueAgainstModel, BothStateTheSameMemorySizes) {
    for (int chip = 1; chip <= CHIP_COUNT; ++chip) {
        const sim::SimulatedChip& simulated = *sim::SimulatedChipOf(chip);
        SCOPED_TRACE(simulated.name);
        const MemoryMap map = ChipMemoryMap(chip, simulated.signature.data());
        EXPECT_EQ(map.flashBytes, simulated.flashBytes);
        EXPECT_EQ(map.eepromBytes, simulated.eepromBytes);
    }
}

TEST_F(CatalogueAgainstModel, EveryChipIsFoundByItsRowAndByAutoWithItsFamilyAndDialect) {
    for (int chip = 1; chip <= sim::SimulatedChipCount; ++chip) {
        const sim::SimulatedChip& simulated = *sim::SimulatedChipOf(chip);
        SCOPED_TRACE(simulated.name);
        const int autoRow = FirstSimulatedWithProduct(simulated.productId);
        const ChipFamily family = FamilyOf(simulated.series);
        const std::size_t header = sim::WriteHeaderSize(sim::DialectOf(simulated.series));
        for (const int choice : {chip, 0}) {
            SCOPED_TRACE(choice == 0 ? "Auto" : "its own row");
            sim::Reset();
            ASSERT_NE(sim::AttachBootloader(sim::AddBus(), chip), nullptr);
            DfuDevice* device = DfuOpenChip(choice);
            ASSERT_NE(device, nullptr) << DfuErrorText(DfuGetLastError());
            EXPECT_EQ(device->chipIndex, choice == 0 ? autoRow : chip);
            EXPECT_EQ(device->family, family);
            EXPECT_EQ(device->productId, simulated.productId);

            // One byte at address 0: no alignment gap, so the block is header, byte and suffix.
            sim::ClearCalls();
            const std::uint8_t byte = 0x5A;
            DfuWriteMemory(device, &byte, 1, MemoryFlash); // the AT32AP7200 refuses: no Flash
            const std::optional<std::size_t> length = FirstWriteBlockLength();
            ASSERT_TRUE(length.has_value());
            EXPECT_EQ(*length, header + 1 + 16);
            EXPECT_EQ(DfuCloseDevice(device), 1);
        }
    }
}

} // namespace
