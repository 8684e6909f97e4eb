// The records of core/usb/libusb0/win32/usb.h against libusb-win32's layout on 64-bit Windows:
// every record packed to single bytes, 512-character names, 8-byte pointers, a 32-bit unsigned
// long. A wrong offset here reads the wrong bytes out of libusb0.dll's device list.
#include <usb.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

struct Field {
    std::string name;
    std::size_t offset;
    std::size_t expected;
};

#define FIELD(record, member, expected)                                                            \
    { #record "." #member, offsetof(record, member), expected }

TEST(UsbLayout, RecordSizes) {
    EXPECT_EQ(sizeof(usb_endpoint_descriptor), 21u);
    EXPECT_EQ(sizeof(usb_interface_descriptor), 29u);
    EXPECT_EQ(sizeof(usb_interface), 12u);
    EXPECT_EQ(sizeof(usb_config_descriptor), 29u);
    EXPECT_EQ(sizeof(usb_device_descriptor), 18u);
    EXPECT_EQ(sizeof(usb_device), 580u);
    EXPECT_EQ(sizeof(usb_bus), 548u);
}

TEST(UsbLayout, FieldOffsets) {
    const Field fields[] = {
        FIELD(usb_endpoint_descriptor, bEndpointAddress, 2),
        FIELD(usb_endpoint_descriptor, wMaxPacketSize, 4),
        FIELD(usb_endpoint_descriptor, bSynchAddress, 8),
        FIELD(usb_endpoint_descriptor, extra, 9),
        FIELD(usb_endpoint_descriptor, extralen, 17),

        FIELD(usb_interface_descriptor, bInterfaceNumber, 2),
        FIELD(usb_interface_descriptor, bAlternateSetting, 3),
        FIELD(usb_interface_descriptor, bInterfaceClass, 5),
        FIELD(usb_interface_descriptor, iInterface, 8),
        FIELD(usb_interface_descriptor, endpoint, 9),
        FIELD(usb_interface_descriptor, extra, 17),
        FIELD(usb_interface_descriptor, extralen, 25),

        FIELD(usb_interface, altsetting, 0),
        FIELD(usb_interface, num_altsetting, 8),

        FIELD(usb_config_descriptor, wTotalLength, 2),
        FIELD(usb_config_descriptor, bNumInterfaces, 4),
        FIELD(usb_config_descriptor, bConfigurationValue, 5),
        FIELD(usb_config_descriptor, MaxPower, 8),
        FIELD(usb_config_descriptor, interface, 9),
        FIELD(usb_config_descriptor, extra, 17),
        FIELD(usb_config_descriptor, extralen, 25),

        FIELD(usb_device_descriptor, bcdUSB, 2),
        FIELD(usb_device_descriptor, bMaxPacketSize0, 7),
        FIELD(usb_device_descriptor, idVendor, 8),
        FIELD(usb_device_descriptor, idProduct, 10),
        FIELD(usb_device_descriptor, bcdDevice, 12),
        FIELD(usb_device_descriptor, bNumConfigurations, 17),

        FIELD(usb_device, next, 0),
        FIELD(usb_device, prev, 8),
        FIELD(usb_device, filename, 16),
        FIELD(usb_device, bus, 528),
        FIELD(usb_device, descriptor, 536),
        FIELD(usb_device, config, 554),
        FIELD(usb_device, dev, 562),
        FIELD(usb_device, devnum, 570),
        FIELD(usb_device, num_children, 571),
        FIELD(usb_device, children, 572),

        FIELD(usb_bus, next, 0),
        FIELD(usb_bus, prev, 8),
        FIELD(usb_bus, dirname, 16),
        FIELD(usb_bus, devices, 528),
        FIELD(usb_bus, location, 536),
        FIELD(usb_bus, root_dev, 540),
    };
    for (const Field& field : fields) {
        EXPECT_EQ(field.offset, field.expected) << field.name;
    }
}

} // namespace
