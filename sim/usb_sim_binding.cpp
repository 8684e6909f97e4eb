// The binding list as the test binaries link it: libusb-0.1's calls reach the simulated bus,
// which can pretend that the USB library is missing. Kept out of the drop-in library, whose host
// program has its own.
#include "libusb0_binding.h"
#include "sim_bus.h"

bool Libusb0Reach() {
    return !sim::LibraryMissing();
}

std::span<const UsbBinding* const> UsbBindings() {
    static const UsbBinding* const bindings[] = {&Libusb0Binding};
    return bindings;
}
