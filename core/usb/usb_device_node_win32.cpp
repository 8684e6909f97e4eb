#include "usb_device_node.h"

// Windows opens a device through its driver; there is no node to look at.
bool UsbDeviceNodeWritable(const std::string&, const std::string&) {
    return true;
}
