// Programming, read-back, identification and erase against the bootloader model, one chip of
// each family, through the public operations only.
#include "bootloader_model.h"
#include "chip_catalogue.h"
#include "dfu.h"
#include "sim_bus.h"
#include "simulated_chips.h"
#include "test_pause.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int AT90USB1287 = 6;
constexpr int ATmega32U4 = 8;
constexpr int ATxmega256A3U = 31;
constexpr int AT32UC3A = 36;
constexpr int OneOfEachFamily[] = {AT90USB1287, ATxmega256A3U, AT32UC3A};

std::vector<std::uint8_t> Image(std::size_t length, int seed) {
    std::vector<std::uint8_t> image(length);
    for (std::size_t i = 0; i < length; ++i) {
        image[i] = static_cast<std::uint8_t>((i * 151 + i / 251 + seed) & 0xFF);
    }
    return image;
}

std::size_t SizeOf(int chip, MemoryKind kind) {
    const sim::SimulatedChip* memories = sim::SimulatedChipOf(chip);
    return kind == MemoryFlash ? memories->flashBytes : memories->eepromBytes;
}

// A chip on the simulated bus and the connection to it, opened as a job opens it.
class RoundTrip : public testing::Test {
  protected:
    void Attach(int chip, sim::BootloaderOptions options = {}) {
        Close();
        sim::Reset();
        ASSERT_EQ(DfuInitLibrary(), 1);
        model = sim::AttachBootloader(sim::AddBus(), chip, options);
        ASSERT_NE(model, nullptr);
        device = DfuOpenChip(chip);
        ASSERT_NE(device, nullptr) << DfuErrorText(DfuGetLastError());
        ResetPauses();
    }
    void Close() {
        if (device != nullptr) {
            EXPECT_EQ(DfuCloseDevice(device), 1);
            device = nullptr;
        }
    }
    void TearDown() override { Close(); }

    std::shared_ptr<sim::Bootloader> model;
    DfuDevice* device = nullptr;
};

TEST_F(RoundTrip, WhatIsReadBackIsWhatWasWritten) {
    const std::size_t sizes[] = {1, 1023, 1024, 1025, 1026, 65535, 65536, 65537, 131075};
    for (int chip : OneOfEachFamily) {
        for (MemoryKind kind : {MemoryFlash, MemoryEeprom}) {
            for (std::size_t size : sizes) {
                if (size > SizeOf(chip, kind)) {
                    continue;
                }
                SCOPED_TRACE(testing::Message() << ChipName(chip) << (kind ? " EEPROM " : " Flash ")
                                                << size << " bytes");
                Attach(chip);
                const std::vector<std::uint8_t> image = Image(size, chip + kind);
                const int length = static_cast<int>(size);
                EXPECT_EQ(DfuWriteMemory(device, image.data(), length, kind), 1)
                    << DfuErrorText(DfuGetLastError());
                std::vector<std::uint8_t>& memory = sim::MemoryOf(*model, kind);
                EXPECT_TRUE(std::equal(image.begin(), image.end(), memory.begin()));
                EXPECT_TRUE(std::all_of(memory.begin() + length, memory.end(),
                                        [](std::uint8_t byte) { return byte == 0xFF; }))
                    << "nothing written beyond the image";

                std::vector<std::uint8_t> readBack(size);
                EXPECT_EQ(DfuReadMemory(device, readBack.data(), length, kind), 1)
                    << DfuErrorText(DfuGetLastError());
                EXPECT_EQ(readBack, image);
                EXPECT_EQ(DfuGetLastError(), DfuErrorNone);
            }
        }
    }
}

// Asked before every block: a yes ends the range there, and that is no failure.
int stopAfterTwoAsks = 0;
int StopOnTheThirdAsk() {
    return ++stopAfterTwoAsks > 2 ? 1 : 0;
}

TEST_F(RoundTrip, TheStopCallbackEndsARangeBetweenTwoBlocks) {
    for (int chip : OneOfEachFamily) {
        SCOPED_TRACE(ChipName(chip));
        Attach(chip);
        const std::vector<std::uint8_t> image = Image(4096, chip);
        stopAfterTwoAsks = 0;
        ASSERT_EQ(DfuSetStopCallback(device, StopOnTheThirdAsk), 1);
        EXPECT_EQ(DfuWriteMemory(device, image.data(), 4096, MemoryFlash), 0);
        EXPECT_EQ(DfuGetLastError(), DfuErrorNone);
        EXPECT_EQ(model->writeBlocks, 2);
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + 2048, model->flash.begin()));
        EXPECT_TRUE(std::all_of(model->flash.begin() + 2048, model->flash.end(),
                                [](std::uint8_t byte) { return byte == 0xFF; }));
        std::vector<std::uint8_t> readBack(4096);
        stopAfterTwoAsks = 0;
        EXPECT_EQ(DfuReadMemory(device, readBack.data(), 4096, MemoryFlash), 0);
        EXPECT_EQ(DfuGetLastError(), DfuErrorNone);
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + 2048, readBack.begin()));
        // Without a callback nothing stops.
        ASSERT_EQ(DfuSetStopCallback(device, nullptr), 1);
        EXPECT_EQ(DfuWriteMemory(device, image.data(), 4096, MemoryFlash), 1);
    }
    EXPECT_EQ(DfuSetStopCallback(nullptr, StopOnTheThirdAsk), 0);
    EXPECT_EQ(DfuGetLastError(), DfuErrorBadParameter);
}

TEST_F(RoundTrip, AnImageLargerThanTheMemoryFailsWithTheStatusCode) {
    for (int chip : OneOfEachFamily) {
        for (MemoryKind kind : {MemoryFlash, MemoryEeprom}) {
            SCOPED_TRACE(testing::Message() << ChipName(chip) << (kind ? " EEPROM" : " Flash"));
            Attach(chip);
            const std::size_t size = SizeOf(chip, kind) + 1;
            const int length = static_cast<int>(size);
            const std::vector<std::uint8_t> image = Image(size, 3);
            EXPECT_EQ(DfuWriteMemory(device, image.data(), length, kind), 0);
            EXPECT_EQ(DfuGetLastError(), DfuErrorStatus) << "the bootloader's error status";
            const std::vector<std::uint8_t>& memory = sim::MemoryOf(*model, kind);
            if (size > 2048) {
                EXPECT_TRUE(std::equal(image.begin(), image.begin() + 1024, memory.begin()))
                    << "the blocks before the refused one stay written";
            }

            std::vector<std::uint8_t> readBack(size);
            EXPECT_EQ(DfuReadMemory(device, readBack.data(), length, kind), 0);
            EXPECT_EQ(DfuGetLastError(), DfuErrorStatus);
        }
    }
}

TEST_F(RoundTrip, IdentificationGivesTheChipsBytes) {
    for (int chip : {AT90USB1287, ATmega32U4, ATxmega256A3U, AT32UC3A}) {
        SCOPED_TRACE(ChipName(chip));
        Attach(chip);
        ChipInfo info{};
        ASSERT_EQ(DfuReadChipInfo(device, &info), 1);
        const sim::SimulatedChip& memories = *sim::SimulatedChipOf(chip);
        EXPECT_EQ(info.bootloaderVersion, memories.bootloader[0]);
        EXPECT_EQ(info.bootId1, memories.bootloader[1]);
        EXPECT_EQ(info.bootId2, memories.bootloader[2]);
        EXPECT_TRUE(std::equal(memories.signature.begin(), memories.signature.end(),
                               std::begin(info.signature)));
        EXPECT_EQ(info.chipIndex, chip);
    }
    // The bytes a job shows for an ATmega32U4: maker code 58, then its signature 1E 95 87.
    Attach(ATmega32U4);
    ChipInfo info{};
    ASSERT_EQ(DfuReadChipInfo(device, &info), 1);
    EXPECT_EQ((std::array<std::uint8_t, 4>{info.signature[0], info.signature[1], info.signature[2],
                                           info.signature[3]}),
              (std::array<std::uint8_t, 4>{0x58, 0x1E, 0x95, 0x87}));
}

TEST_F(RoundTrip, EraseClearsTheFlashAndKeepsTheEeprom) {
    for (int chip : OneOfEachFamily) {
        SCOPED_TRACE(ChipName(chip));
        sim::BootloaderOptions options;
        options.eraseBusyPolls = 3;
        Attach(chip, options);
        const std::vector<std::uint8_t> image = Image(3000, 1);
        ASSERT_EQ(DfuWriteMemory(device, image.data(), 3000, MemoryFlash), 1);
        const bool hasEeprom = SizeOf(chip, MemoryEeprom) >= 3000;
        if (hasEeprom) {
            ASSERT_EQ(DfuWriteMemory(device, image.data(), 3000, MemoryEeprom), 1);
        }
        EXPECT_EQ(DfuEraseChip(device), 0);
        EXPECT_EQ(PausesTaken(), (std::vector<int>{100, 100, 100})) << "one per busy answer";
        const std::vector<std::uint8_t>& flash = sim::MemoryOf(*model, MemoryFlash);
        EXPECT_TRUE(std::all_of(flash.begin(), flash.end(),
                                [](std::uint8_t byte) { return byte == 0xFF; }));
        if (hasEeprom) {
            EXPECT_TRUE(std::equal(image.begin(), image.end(),
                                   sim::MemoryOf(*model, MemoryEeprom).begin()));
        }
        // The bootloader takes the next job's write after the erase.
        ASSERT_EQ(DfuWriteMemory(device, image.data(), 3000, MemoryFlash), 1);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    }
}

TEST_F(RoundTrip, ProtectedAndSecuredChips) {
    const std::vector<std::uint8_t> image = Image(2000, 5);
    std::vector<std::uint8_t> readBack(2000);
    for (int chip : OneOfEachFamily) {
        SCOPED_TRACE(ChipName(chip));

        sim::BootloaderOptions refused;
        refused.eraseRefused = true;
        refused.protectedReads = true;
        Attach(chip, refused);
        ASSERT_EQ(DfuWriteMemory(device, image.data(), 2000, MemoryFlash), 1);
        EXPECT_EQ(DfuReadMemory(device, readBack.data(), 2000, MemoryFlash), 0);
        EXPECT_EQ(DfuGetLastError(), DfuErrorProtected);
        EXPECT_EQ(DfuEraseChip(device), -1);
        EXPECT_EQ(DfuGetLastError(), DfuErrorProtected);
        EXPECT_TRUE(
            std::equal(image.begin(), image.end(), sim::MemoryOf(*model, MemoryFlash).begin()))
            << "a refused erase erases nothing";

        // A secured chip answers its identification, refuses reads and writes, and an erase
        // lifts the protection.
        sim::BootloaderOptions secured;
        secured.secured = true;
        Attach(chip, secured);
        ChipInfo info{};
        EXPECT_EQ(DfuReadChipInfo(device, &info), 1);
        EXPECT_EQ(DfuReadMemory(device, readBack.data(), 2000, MemoryFlash), 0);
        EXPECT_EQ(DfuGetLastError(), DfuErrorProtected);
        EXPECT_EQ(DfuWriteMemory(device, image.data(), 2000, MemoryFlash), 0);
        EXPECT_EQ(DfuGetLastError(), DfuErrorStatus);
        EXPECT_EQ(DfuEraseChip(device), 0);
        ASSERT_EQ(DfuWriteMemory(device, image.data(), 2000, MemoryFlash), 1);
        ASSERT_EQ(DfuReadMemory(device, readBack.data(), 2000, MemoryFlash), 1);
        EXPECT_EQ(readBack, image);
    }
}

TEST_F(RoundTrip, StartingTheApplicationLeavesDfuMode) {
    for (int form : {0, 1}) {
        SCOPED_TRACE(form);
        Attach(ATxmega256A3U);
        EXPECT_EQ(DfuStartApplication(device, form), 1);
        EXPECT_EQ(model->startForm, form);
    }
}

} // namespace
