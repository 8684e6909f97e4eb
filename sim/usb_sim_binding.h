// The binding list of the test programs (usb_sim_binding.cpp): one binding, libusb-0.1's or
// libusb-1.0's calls over the simulated bus. It starts with the library that TARVIK_TEST_USB
// names ("libusb-0.1" or "libusb-1.0"), else with the build's TARVIK_USB.
#pragma once

#include "usb_transport.h"

namespace sim {

// From now on the program's only binding; DfuInitLibrary starts it.
void UseBinding(const UsbBinding& binding);

} // namespace sim
