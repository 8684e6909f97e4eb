// The library driven from two threads at once, each with a connection of its own: each thread
// sees the last error of its own calls and the progress of its own device.
#include "bootloader_model.h"
#include "bus_log.h"
#include "dfu.h"
#include "sim_bus.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace {

constexpr int ATmega32U4 = 8;
constexpr std::int32_t ImageBytes = 4096; // four write blocks

thread_local std::vector<int> progressSeen; // what reached this thread's callback

void RecordProgress(int percent) {
    progressSeen.push_back(percent);
}

struct Outcome {
    int written = 0;
    DfuError lastError = DfuErrorNone;
    std::vector<int> progress;
};

// Opens the bootloader at `device` ("001", "002"), waits for `before`, writes the image, lets
// `after` go, waits for `check` and only then reads its last error, tells it by `read`, and
// closes at `close`, once both threads have read theirs.
Outcome WriteAt(const std::string& device, std::shared_future<void> before,
                std::promise<void>& after, std::shared_future<void> check, std::promise<void>& read,
                std::shared_future<void> close) {
    Outcome outcome;
    DfuDevice* dfu = DfuOpenListedChipAt(ATmega32U4, "001", device);
    if (dfu == nullptr) {
        after.set_value();
        read.set_value();
        return outcome;
    }
    DfuSetProgressCallback(dfu, RecordProgress);
    const std::vector<std::uint8_t> image(ImageBytes, 0x5A);
    before.wait();
    outcome.written = DfuWriteMemory(dfu, image.data(), ImageBytes, MemoryFlash);
    after.set_value();
    check.wait();
    outcome.lastError = DfuGetLastError();
    outcome.progress = progressSeen;
    read.set_value();
    close.wait();
    DfuCloseDevice(dfu);
    return outcome;
}

TEST(Threads, EachThreadSeesItsOwnLastErrorAndProgress) {
    sim::Reset();
    ASSERT_EQ(DfuInitLibrary(), 1);
    const int bus = sim::AddBus();
    sim::BootloaderOptions failing;
    failing.errorAtWriteBlock = 3;
    const auto good = sim::AttachBootloader(bus, ATmega32U4);
    const auto bad = sim::AttachBootloader(bus, ATmega32U4, failing);
    ASSERT_EQ(DfuListBootloaders().size(), 2u); // the one scan, before the threads

    // The good write ends first, then the bad one fails, then both look at their last error.
    std::promise<void> start;
    std::promise<void> goodDone;
    std::promise<void> badDone;
    std::shared_future<void> started = start.get_future().share();
    std::shared_future<void> goodEnded = goodDone.get_future().share();
    std::shared_future<void> badEnded = badDone.get_future().share();
    std::promise<void> goodRead;
    std::promise<void> badRead;
    std::promise<void> close;
    std::shared_future<void> closing = close.get_future().share();
    std::future<Outcome> goodThread =
        std::async(std::launch::async, WriteAt, "001", started, std::ref(goodDone), badEnded,
                   std::ref(goodRead), closing);
    std::future<Outcome> badThread =
        std::async(std::launch::async, WriteAt, "002", goodEnded, std::ref(badDone), badEnded,
                   std::ref(badRead), closing);
    start.set_value();
    goodRead.get_future().wait();
    badRead.get_future().wait();
    close.set_value();
    const Outcome goodOutcome = goodThread.get();
    const Outcome badOutcome = badThread.get();

    EXPECT_EQ(goodOutcome.written, 1);
    EXPECT_EQ(goodOutcome.lastError, DfuErrorNone);
    EXPECT_EQ(goodOutcome.progress, (std::vector<int>{0, 25, 50, 75, 100}));
    EXPECT_EQ(badOutcome.written, 0);
    EXPECT_EQ(badOutcome.lastError, DfuErrorStatus);
    EXPECT_EQ(badOutcome.progress, (std::vector<int>{0, 25, 50, 75}));
    // This thread called nothing that failed.
    EXPECT_EQ(DfuGetLastError(), DfuErrorNone);
    EXPECT_EQ(sim::OpenHandleCount(), 0);
    EXPECT_EQ(good->writeBlocks, 4);
    EXPECT_EQ(bad->writeBlocks, 3); // the third one refused
}

// Opening as the bus was listed scans nothing; the place must be on that list.
TEST(Threads, OpeningAsListedScansNothing) {
    sim::Reset();
    ASSERT_EQ(DfuInitLibrary(), 1);
    const int bus = sim::AddBus();
    sim::AttachBootloader(bus, ATmega32U4);
    ASSERT_EQ(DfuListBootloaders().size(), 1u);
    sim::ClearCalls();
    DfuDevice* device = DfuOpenListedChipAt(ATmega32U4, "001", "001");
    ASSERT_NE(device, nullptr);
    for (const sim::BusCall& call : sim::Calls()) {
        for (const std::string& scan : Usb().scan) {
            EXPECT_NE(call.name, scan);
        }
    }
    EXPECT_EQ(DfuCloseDevice(device), 1);
    EXPECT_EQ(DfuOpenListedChipAt(ATmega32U4, "001", "002"), nullptr);
    EXPECT_EQ(DfuGetLastError(), DfuErrorChipNotFound);
}

} // namespace
