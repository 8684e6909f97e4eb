// What the drop-in libraries (libusb-0.1, libusb-1.0) simulate, taken from the simulator's own
// environment variables (described in dropin_config.cpp); the program itself reads none of them.
#pragma once

#include "bootloader_model.h"

#include <memory>
#include <string>
#include <vector>

namespace sim {

struct DropInSettings {
    std::string chips;    // TARVIK_SIM_CHIPS
    std::string stateDir; // TARVIK_SIM_STATE_DIR
    std::string delayMs;  // TARVIK_SIM_DELAY_MS
};

DropInSettings DropInSettingsFromEnvironment();

// A fresh simulated bus 0 with the chips of `settings`, also put into `chips`. False, with `error`
// and an empty bus, when the settings are not understood or the state directory cannot be used.
bool ConfigureDropIn(const DropInSettings& settings,
                     std::vector<std::shared_ptr<Bootloader>>& chips, std::string& error);

} // namespace sim
