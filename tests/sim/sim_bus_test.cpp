#include "sim_bus.h"

#include <libusb.h>
#include <usb.h>

#include <gtest/gtest.h>

namespace {

std::vector<std::string> Formatted() {
    std::vector<std::string> lines;
    for (const sim::BusCall& call : sim::Calls()) {
        lines.push_back(sim::FormatCall(call));
    }
    return lines;
}

TEST(SimBus, ListsBussesAndDevicesInTheOrderTheyWereAdded) {
    sim::Reset();
    const int first = sim::AddBus();
    const int second = sim::AddBus();
    sim::AddDevice(first, sim::Device(0x2FF4));
    sim::AddDevice(second, sim::Device(0x2FED));
    sim::AddDevice(first, sim::Device(0x0001, 0x1234));
    EXPECT_EQ(usb_get_busses(), nullptr); // nothing before the scan

    usb_find_busses();
    usb_find_devices();
    std::vector<std::pair<int, int>> seen;
    for (usb_bus* bus = usb_get_busses(); bus; bus = bus->next) {
        for (struct usb_device* dev = bus->devices; dev; dev = dev->next) {
            seen.emplace_back(int{dev->descriptor.idVendor}, int{dev->descriptor.idProduct});
        }
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{
                        {0x03EB, 0x2FF4}, {0x1234, 0x0001}, {0x03EB, 0x2FED}}));
}

TEST(SimBus, DescribesConfigurationsInterfacesAndAlternateSettings) {
    sim::Reset();
    sim::DeviceSpec description = sim::Device(0x2FF4);
    description.configurations = {
        sim::ConfigurationSpec{{sim::InterfaceSpec{{}}}},
        sim::ConfigurationSpec{{sim::InterfaceSpec{{3, 3}}, sim::InterfaceSpec{{4}}}}};
    sim::AddDevice(sim::AddBus(), description);
    usb_find_busses();
    usb_find_devices();
    struct usb_device* dev = usb_get_busses()->devices;
    ASSERT_EQ(dev->descriptor.bNumConfigurations, 2);
    EXPECT_EQ(dev->config[0].interface[0].num_altsetting, 0);
    EXPECT_EQ(dev->config[1].bNumInterfaces, 2);
    EXPECT_EQ(dev->config[1].interface[0].num_altsetting, 2);
    EXPECT_EQ(dev->config[1].interface[0].altsetting[1].bInterfaceNumber, 3);
    EXPECT_EQ(dev->config[1].interface[1].altsetting[0].bInterfaceNumber, 4);
}

TEST(SimBus, LogsEveryCallWithItsArgumentsAndData) {
    sim::Reset();
    sim::DeviceSpec description = sim::Device(0x2FF4);
    description.control = [](const sim::ControlSetup& setup, std::vector<std::uint8_t>& data) {
        if (setup.requestType & USB_ENDPOINT_IN) {
            data = {0, 0, 0, 0, 2, 0, 9}; // one byte more than asked
            return setup.length;
        }
        return static_cast<int>(data.size());
    };
    const int device = sim::AddDevice(sim::AddBus(), description);
    usb_find_busses();
    usb_find_devices();
    struct usb_device* dev = usb_get_busses()->devices;
    sim::ClearCalls();

    usb_dev_handle* handle = usb_open(dev);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(usb_set_configuration(handle, 1), 0);
    EXPECT_EQ(usb_claim_interface(handle, 0), 0);
    EXPECT_TRUE(sim::InterfaceClaimed(device));
    char command[] = {0x04, 0x00, static_cast<char>(0xFF)};
    EXPECT_EQ(usb_control_msg(handle, 0x21, 1, 5, 0, command, 3, 20000), 3);
    char reply[6] = {};
    EXPECT_EQ(usb_control_msg(handle, 0xA1, 3, 0, 0, reply, 6, 20000), 6);
    EXPECT_EQ(reply[4], 2);
    usb_release_interface(handle, 0);
    usb_close(handle);

    EXPECT_EQ(Formatted(), (std::vector<std::string>{
                               "usb_open", "usb_set_configuration 1", "usb_claim_interface 0",
                               "ctrl 21 01 0005 0000 [04 00 FF]", "ctrl A1 03 0000 0000 len 6 -> 6",
                               "usb_release_interface 0", "usb_close"}));
    EXPECT_EQ(sim::Calls()[4].data.size(), 6u);
    EXPECT_EQ(sim::Calls()[3].setup.timeout, 20000);
    EXPECT_EQ(sim::OpenHandleCount(), 0);
}

TEST(SimBus, RefusalsAndDisconnection) {
    sim::Reset();
    const int bus = sim::AddBus();
    sim::DeviceSpec refusing = sim::Device(0x2FF4);
    refusing.openFails = true;
    sim::AddDevice(bus, refusing);
    sim::DeviceSpec stubborn = sim::Device(0x2FF3);
    stubborn.setConfigurationResult = -5;
    stubborn.claimResult = -16;
    const int second = sim::AddDevice(bus, stubborn);
    usb_find_busses();
    usb_find_devices();
    struct usb_device* dev = usb_get_busses()->devices;
    EXPECT_EQ(usb_open(dev), nullptr);
    usb_dev_handle* handle = usb_open(dev->next);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(usb_set_configuration(handle, 1), -5);
    EXPECT_EQ(usb_claim_interface(handle, 0), -16);
    EXPECT_EQ(usb_control_msg(handle, 0x21, 6, 0, 0, nullptr, 0, 20000), sim::ErrorStall);
    sim::Disconnect(second);
    EXPECT_EQ(usb_control_msg(handle, 0x21, 6, 0, 0, nullptr, 0, 20000), sim::ErrorNoDevice);
    usb_close(handle);
    usb_find_devices();
    EXPECT_EQ(usb_get_busses()->devices->next, nullptr);
}

// A board bound on Windows to WinUSB is not listed by libusb-0.1; one bound to libusb0.sys is
// listed by libusb-1.0, which cannot open it.
TEST(SimBus, ADeviceBoundToOneLibraryIsOpenedOnlyThroughIt) {
    sim::Reset();
    const int bus = sim::AddBus();
    sim::DeviceSpec winusb = sim::Device(0x2FF4);
    winusb.reachedBy = sim::ReachedBy::Libusb1;
    sim::DeviceSpec libusb0 = sim::Device(0x2FFB);
    libusb0.reachedBy = sim::ReachedBy::Libusb0;
    sim::AddDevice(bus, winusb);
    sim::AddDevice(bus, libusb0);
    sim::AddDevice(bus, sim::Device(0x2FEF));

    usb_find_busses();
    usb_find_devices();
    struct usb_device* dev = usb_get_busses()->devices;
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->descriptor.idProduct, 0x2FFB);
    ASSERT_NE(dev->next, nullptr);
    EXPECT_EQ(dev->next->descriptor.idProduct, 0x2FEF);
    EXPECT_EQ(dev->next->next, nullptr);
    usb_dev_handle* handle = usb_open(dev);
    ASSERT_NE(handle, nullptr);
    usb_close(handle);

    libusb_context* context = nullptr;
    ASSERT_EQ(libusb_init(&context), LIBUSB_SUCCESS);
    libusb_device** list = nullptr;
    ASSERT_EQ(libusb_get_device_list(context, &list), 3);
    std::vector<int> opened;
    for (int i = 0; i < 3; ++i) {
        libusb_device_handle* opening = nullptr;
        opened.push_back(libusb_open(list[i], &opening));
        if (opening != nullptr) {
            libusb_close(opening);
        }
    }
    libusb_free_device_list(list, 1);
    EXPECT_EQ(opened,
              (std::vector<int>{LIBUSB_SUCCESS, LIBUSB_ERROR_NOT_SUPPORTED, LIBUSB_SUCCESS}));
}

} // namespace
