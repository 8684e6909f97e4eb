// Writing and reading 1 MiB through the simulated bus, for one chip of each dialect.
// Prints bytes per second and the control requests each KiB costs.
#include "chip_catalogue.h"
#include "dfu.h"
#include "dfu_library_internal.h"
#include "scripted_dfu.h"
#include "sim_bus.h"
#include "sim_handles.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int ImageBytes = 1 << 20;

// A connection opened by hand on a bootloader that accepts everything at once, so that the
// measure is the library's and the bus's own work.
struct Connection {
    explicit Connection(int chip) {
        sim::Reset();
        DfuInitLibrary();
        dfu->uploadBytes.assign(1025, 0xA5);
        sim::AddDevice(sim::AddBus(), sim::ScriptedDevice(ChipProductId(chip), dfu));
        device.usb = sim::OpenFirstDevice();
        device.productId = ChipProductId(chip);
        device.vendorId = DFU_VENDOR_ID;
        device.chipIndex = static_cast<ChipIndex>(chip);
        device.family = ChipFamilyOf(chip);
    }
    ~Connection() { sim::CloseHandle(device.usb); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    std::shared_ptr<sim::ScriptedDfu> dfu = std::make_shared<sim::ScriptedDfu>();
    DfuDevice device{};
};

template <typename Transfer> void Run(benchmark::State& state, Transfer transfer) {
    const int chip = static_cast<int>(state.range(0));
    Connection connection(chip);
    std::vector<std::uint8_t> image(ImageBytes, 0x5A);
    std::size_t requests = 0;
    for (auto _ : state) {
        sim::ClearCalls(); // the log keeps every block's data
        if (!transfer(&connection.device, image.data())) {
            state.SkipWithError("the transfer failed");
            break;
        }
        requests += sim::Calls().size();
        benchmark::ClobberMemory();
    }
    state.SetLabel(ChipName(chip));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * ImageBytes);
    state.counters["requests/KiB"] = benchmark::Counter(
        static_cast<double>(requests) / (ImageBytes / 1024), benchmark::Counter::kAvgIterations);
}

void Write1MiB(benchmark::State& state) {
    Run(state, [](DfuDevice* device, std::uint8_t* image) {
        return DfuWriteMemory(device, image, ImageBytes, MemoryFlash);
    });
}

void Read1MiB(benchmark::State& state) {
    Run(state, [](DfuDevice* device, std::uint8_t* image) {
        return DfuReadMemory(device, image, ImageBytes, MemoryFlash);
    });
}

constexpr int ATmega32U4 = 8;
constexpr int ATxmega128A1U = 32;

BENCHMARK(Write1MiB)->Arg(ATmega32U4)->Arg(ATxmega128A1U)->Unit(benchmark::kMillisecond);
BENCHMARK(Read1MiB)->Arg(ATmega32U4)->Arg(ATxmega128A1U)->Unit(benchmark::kMillisecond);

} // namespace
