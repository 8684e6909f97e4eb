// The USB libraries of the Windows programs: libusb0.dll (the chip maker's driver, libusb-win32 or
// libusbK) first, exactly as before, then libusb-1.0.dll for the boards it alone reaches (WinUSB).
#include "libusb0/libusb0_binding.h"
#include "libusb1/libusb1_binding.h"

std::span<const UsbBinding* const> UsbBindings() {
    static const UsbBinding* const bindings[] = {&Libusb0Binding, &Libusb1Binding};
    return bindings;
}
