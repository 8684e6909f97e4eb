#include "usb_library.h"

// libusb-0.1 is linked; its calls are always there.
bool UsbLibraryLoad() {
    return true;
}
