// The program's USB libraries: libusb-0.1 alone.
#include "libusb0/libusb0_binding.h"

std::span<const UsbBinding* const> UsbBindings() {
    static const UsbBinding* const bindings[] = {&Libusb0Binding};
    return bindings;
}
