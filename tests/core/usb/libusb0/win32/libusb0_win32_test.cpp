// The libusb-win32 binding against stand-in libusb0.dll files (fake_libusb0.cpp), each in its
// own folder beside this program: none at all, one without usb_reset, and a complete one.
// Every test runs in a process of its own, so each loads the DLL afresh.
#include "dfu.h"
#include "libusb0_binding.h"

#include <usb.h>

#include "../../dll_folders.h"

namespace {

TEST(UsbLibrary, WithoutLibusb0TheLibraryDoesNotStart) {
    SearchDllsIn(L"no-such-folder");
    EXPECT_FALSE(Libusb0Reach());
    EXPECT_EQ(DfuInitLibrary(), 0);
    EXPECT_EQ(DfuOpenChip(0), nullptr);
    EXPECT_EQ(DfuGetLastError(), DfuErrorNotInitialised); // not initialised
}

TEST(UsbLibrary, ALibusb0WithoutOneOfTheElevenCallsIsRefusedAndUnloaded) {
    SearchDllsIn(L"incomplete");
    EXPECT_EQ(DfuInitLibrary(), 0);
    EXPECT_FALSE(DllLoaded(L"libusb0.dll"));
    EXPECT_EQ(DfuOpenChip(0), nullptr);
    EXPECT_EQ(DfuGetLastError(), DfuErrorNotInitialised);
}

TEST(UsbLibrary, EveryCallReachesLibusb0WithItsArgumentsAndResult) {
    SearchDllsIn(L"complete");
    ASSERT_EQ(DfuInitLibrary(), 1); // usb_init fills the stand-in's bus
    EXPECT_TRUE(DllLoaded(L"libusb0.dll"));
    EXPECT_TRUE(Libusb0Reach()); // a second call keeps what the first found

    EXPECT_EQ(usb_find_busses(), 1);
    EXPECT_EQ(usb_find_devices(), 2);
    usb_bus* bus = usb_get_busses();
    ASSERT_NE(bus, nullptr);
    EXPECT_STREQ(bus->dirname, "bus-0");
    EXPECT_EQ(bus->location, 0x12345678u);
    usb_device* device = bus->devices;
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->bus, bus);
    EXPECT_STREQ(device->filename, "device-0");
    EXPECT_EQ(device->descriptor.idVendor, 0x03EB);
    EXPECT_EQ(device->descriptor.idProduct, 0x2FF4);
    EXPECT_EQ(device->config[0].interface[0].altsetting[0].bInterfaceNumber, 3);

    usb_dev_handle* handle = usb_open(device);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(usb_set_configuration(handle, 1), -1);
    EXPECT_EQ(usb_claim_interface(handle, 3), -103);
    EXPECT_EQ(usb_release_interface(handle, 4), -204);
    EXPECT_EQ(usb_reset(handle), -5);
    int setup[6] = {0, 0, 0, 0, 0, 77};
    EXPECT_EQ(usb_control_msg(handle, 0xA1, 3, 0x1234, 5, reinterpret_cast<char*>(setup),
                              sizeof setup, 20000),
              static_cast<int>(sizeof setup));
    EXPECT_EQ(setup[0], 0xA1);
    EXPECT_EQ(setup[1], 3);
    EXPECT_EQ(setup[2], 0x1234);
    EXPECT_EQ(setup[3], 5);
    EXPECT_EQ(setup[4], 20000);
    EXPECT_EQ(setup[5], 77); // beyond what the DLL wrote
    EXPECT_EQ(usb_close(handle), 0);
}

TEST(UsbLibrary, TheLibraryFindsTheBootloaderInLibusb0sDeviceList) {
    SearchDllsIn(L"complete");
    ASSERT_EQ(DfuInitLibrary(), 1);
    // Row 8, the ATmega32U4, is the stand-in's device: it is found and opened, and the
    // stand-in's refusal of configuration 1 is the USB configuration error.
    EXPECT_EQ(DfuOpenChip(8), nullptr);
    EXPECT_EQ(DfuGetLastError(), DfuErrorUsbConfiguration);
    // A chip with another product id is not on the bus.
    EXPECT_EQ(DfuOpenChip(9), nullptr);
    EXPECT_EQ(DfuGetLastError(), DfuErrorChipNotFound);
}

} // namespace
