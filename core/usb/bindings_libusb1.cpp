// The program's USB libraries: libusb-1.0 alone (the Linux build option TARVIK_USB=libusb-1.0).
#include "libusb1/libusb1_binding.h"

std::span<const UsbBinding* const> UsbBindings() {
    static const UsbBinding* const bindings[] = {&Libusb1Binding};
    return bindings;
}
