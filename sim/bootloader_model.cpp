// A simulated bootloader put together and attached to the bus, and looked up by chip name.
#include "bootloader_model_internal.h"

#include <cctype>
#include <chrono>
#include <thread>

namespace sim {
namespace {

int Handle(Bootloader& b, const ControlSetup& setup, Bytes& data) {
    if (b.options.delayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(b.options.delayMs));
    }
    ++b.requests;
    return RequestWithFaults(b, setup, data);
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
    b->avr8BootBytes = memories->avr8BootBytes;
    const FlashArea code = BootloaderArea(*b);
    for (std::size_t address = code.first; address < code.end; ++address) {
        b->flash[address] = BootloaderCodeByte(address);
    }

    DeviceSpec description = Device(memories->productId);
    description.reachedBy = b->options.reachedBy;
    description.openFails = b->options.openRefused;
    description.control = [b](const ControlSetup& setup, Bytes& data) {
        return Handle(*b, setup, data);
    };
    description.reset = [b] { DfuReset(*b); };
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
