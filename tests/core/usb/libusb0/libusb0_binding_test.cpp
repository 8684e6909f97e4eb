// libusb-0.1's records as its binding reads them, whichever binding the suite runs over.
#include "libusb0_binding.h"
#include "sim_bus.h"

#include <usb.h>

#include <gtest/gtest.h>

namespace {

TEST(Libusb0Binding, ConfigurationsAnnouncedButNotReadGiveNoInterface) {
    sim::Reset();
    sim::DeviceSpec description = sim::Device(0x2FF4);
    description.configurations = {};
    sim::AddDevice(sim::AddBus(), description);
    usb_find_busses();
    usb_find_devices();
    struct usb_device* record = usb_get_busses()->devices;
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->config, nullptr);
    record->descriptor.bNumConfigurations = 1; // as libusb leaves a device whose reads failed
    EXPECT_EQ(Libusb0Binding.interfaceNumber(reinterpret_cast<UsbBindingDevice*>(record)), -1);
}

} // namespace
