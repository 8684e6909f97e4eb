// The binding list as the test programs link it: libusb-0.1's or libusb-1.0's calls reach the
// simulated bus, which can pretend that the USB library is missing. Kept out of the drop-in
// libraries, whose host program brings its own binding.
#include "usb_sim_binding.h"

#include "libusb0_binding.h"
#include "libusb1_linked.h"
#include "sim_bus.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const UsbBinding* Named(const std::string& name) {
    for (const UsbBinding* binding : {&Libusb0Binding, &Libusb1Binding}) {
        if (name == binding->name) {
            return binding;
        }
    }
    std::fprintf(stderr, "TARVIK_TEST_USB: no USB library \"%s\"\n", name.c_str());
    std::abort();
}

// Made on first use, so that tests may ask for it while their own statics are made.
std::span<const UsbBinding*, 1> Bindings() {
    static const UsbBinding* bindings[] = {[] {
        const char* named = std::getenv("TARVIK_TEST_USB");
        return Named(named != nullptr && *named != '\0' ? named : TARVIK_USB);
    }()};
    return bindings;
}

} // namespace

bool Libusb0Reach() {
    return !sim::LibraryMissing();
}

const Libusb1Functions* Libusb1Reach() {
    static const Libusb1Functions linked = Libusb1LinkedFunctions();
    return sim::LibraryMissing() ? nullptr : &linked;
}

std::span<const UsbBinding* const> UsbBindings() {
    return Bindings();
}

namespace sim {

void UseBinding(const UsbBinding& binding) {
    Bindings()[0] = &binding;
}

} // namespace sim
