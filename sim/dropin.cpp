// Loaded in place of libusb-0.1 or libusb-1.0: the simulated bus is set up from the environment
// at the program's first call (usb_init, libusb_init), and not while the library is loaded, so
// that its files (the memories, the transfer log) are opened only once the program has started.
#include "dropin_config.h"
#include "sim_bus.h"

#include <cstdio>

namespace {

[[maybe_unused]] const bool armed = [] {
    sim::BeforeInit([] {
        std::vector<std::shared_ptr<sim::Bootloader>> chips; // the bus keeps them
        std::string error;
        if (!sim::ConfigureDropIn(sim::DropInSettingsFromEnvironment(), chips, error)) {
            std::fprintf(stderr, "tarvik simulator: %s\n", error.c_str());
        }
    });
    return true;
}();

} // namespace
