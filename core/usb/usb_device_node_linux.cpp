#include "usb_device_node.h"

#include <unistd.h>

#include <cerrno>

bool UsbDeviceNodeWritable(const std::string& bus, const std::string& device) {
    // Both libraries name a place by the numbers of its node, /dev/bus/usb/BUS/DEVICE.
    const std::string node = "/dev/bus/usb/" + bus + "/" + device;
    return access(node.c_str(), W_OK) == 0 || errno != EACCES;
}
