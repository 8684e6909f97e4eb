#include "libusb0_binding.h"

// libusb-0.1 is linked; its calls are always there.
bool Libusb0Reach() {
    return true;
}
