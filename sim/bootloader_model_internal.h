// The parts of the simulated bootloader, one file each: the DFU state machine
// (dfu_state_machine.cpp), the command set (bootloader_commands.cpp) and the injected faults
// (injected_faults.cpp); bootloader_model.cpp puts them on the bus.
#pragma once

#include "bootloader_model.h"

#include "dfu_requests.h"

#include <cstdint>
#include <vector>

namespace sim {

using Bytes = std::vector<std::uint8_t>;

// The state machine: answers one request, as the device in its state does.
int DfuRequest(Bootloader& b, const ControlSetup& setup, Bytes& data);
// A USB reset.
void DfuReset(Bootloader& b);
// dfuERROR with the status; whatever the last command left is dropped.
void EnterError(Bootloader& b, std::uint8_t status);

// The command set: carries out the command block of a DFU_DNLOAD, leaving its outcome, an
// upload or a start for the state machine; false for a block it does not understand.
bool CarryOutCommand(Bootloader& b, const Bytes& d);
// Flash and page 0 selected, as after a USB reset.
void ResetSelection(Bootloader& b);

// The part of Flash that the bootloader's own code keeps, [first, end); empty unless the
// bootloader protects it (avr8BootArea, bootProtected).
struct FlashArea {
    std::size_t first = 0;
    std::size_t end = 0;
};
FlashArea BootloaderArea(const Bootloader& b);
// What that area holds: the bootloader's code, in the model a pattern of its own.
std::uint8_t BootloaderCodeByte(std::size_t address);

// The injected faults: the request as a fault hitting it turns out, else as the state machine
// answers it.
int RequestWithFaults(Bootloader& b, const ControlSetup& setup, Bytes& data);

} // namespace sim
