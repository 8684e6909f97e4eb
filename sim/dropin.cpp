// Loaded in place of libusb-0.1 or libusb-1.0: the simulated bus is set up from the environment
// before the program makes its first call.
#include "dropin_config.h"

#include <cstdio>

namespace {

[[maybe_unused]] const bool configured = [] {
    std::vector<std::shared_ptr<sim::Bootloader>> chips; // the bus keeps them
    std::string error;
    if (!sim::ConfigureDropIn(sim::DropInSettingsFromEnvironment(), chips, error)) {
        std::fprintf(stderr, "tarvik simulator: %s\n", error.c_str());
        return false;
    }
    return true;
}();

} // namespace
