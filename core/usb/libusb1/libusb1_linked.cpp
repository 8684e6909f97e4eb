#include "libusb1_linked.h"

// libusb-1.0 is linked; its calls are always there.
const Libusb1Functions* Libusb1Reach() {
    static const Libusb1Functions linked = Libusb1LinkedFunctions();
    return &linked;
}
