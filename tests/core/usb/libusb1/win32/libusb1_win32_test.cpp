// Loading libusb-1.0.dll beside libusb0.dll, against stand-ins of both (fake_libusb1.cpp and
// fake_libusb0.cpp), each set in a folder of its own beside this program. Every test runs in a
// process of its own, so each loads the DLLs afresh.
#include "dfu.h"
#include "libusb1_binding.h"

#include "../../dll_folders.h"

namespace {

// "place library" of the one bootloader listed; "" unless there is exactly one.
std::string OnlyBoard() {
    const std::vector<DfuBootloaderPlace> boards = DfuListBootloaders();
    return boards.size() == 1 ? boards[0].bus + ":" + boards[0].device + " " + boards[0].library
                              : "";
}

TEST(Libusb1Library, EveryEntryPointReachesTheDllWithItsArgumentsAndResult) {
    SearchDllsIn(L"libusb1");
    const Libusb1Functions* call = Libusb1Reach();
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(Libusb1Reach(), call); // a second call keeps what the first found

    libusb_context* context = nullptr;
    ASSERT_EQ(call->init(&context), LIBUSB_SUCCESS);
    libusb_device** list = nullptr;
    ASSERT_EQ(call->getDeviceList(context, &list), 1);
    libusb_device* device = list[0];
    EXPECT_EQ(call->getBusNumber(device), 2);
    EXPECT_EQ(call->getDeviceAddress(device), 7);
    libusb_device_descriptor descriptor{};
    ASSERT_EQ(call->getDeviceDescriptor(device, &descriptor), LIBUSB_SUCCESS);
    EXPECT_EQ(descriptor.idProduct, 0x2FF4);
    libusb_config_descriptor* config = nullptr;
    ASSERT_EQ(call->getConfigDescriptor(device, 0, &config), LIBUSB_SUCCESS);
    EXPECT_EQ(config->interface[0].altsetting[0].bInterfaceNumber, 3);
    EXPECT_EQ(call->getConfigDescriptor(device, 1, &config), LIBUSB_ERROR_NOT_FOUND);

    libusb_device_handle* handle = nullptr;
    ASSERT_EQ(call->open(device, &handle), LIBUSB_SUCCESS);
    EXPECT_EQ(call->setConfiguration(handle, 1), -1);
    EXPECT_EQ(call->claimInterface(handle, 3), -103);
    EXPECT_EQ(call->releaseInterface(handle, 4), -204);
    EXPECT_EQ(call->resetDevice(handle), LIBUSB_ERROR_NOT_FOUND);
    unsigned setup[6] = {0, 0, 0, 0, 0, 77};
    EXPECT_EQ(call->controlTransfer(handle, 0xA1, 3, 0x1234, 5,
                                    reinterpret_cast<unsigned char*>(setup), sizeof setup, 20000),
              static_cast<int>(sizeof setup));
    EXPECT_EQ(setup[0], 0xA1u);
    EXPECT_EQ(setup[1], 3u);
    EXPECT_EQ(setup[2], 0x1234u);
    EXPECT_EQ(setup[3], 5u);
    EXPECT_EQ(setup[4], 20000u);
    EXPECT_EQ(setup[5], 77u); // beyond what the DLL wrote
    EXPECT_STREQ(call->strError(LIBUSB_ERROR_IO), "stand-in");
    call->close(handle);
    call->freeDeviceList(list, 1);
}

TEST(Libusb1Library, WithOnlyLibusb1TheBoardIsFoundAndOpenedThroughIt) {
    SearchDllsIn(L"libusb1");
    ASSERT_EQ(DfuInitLibrary(), 1);
    EXPECT_FALSE(DllLoaded(L"libusb0.dll"));
    EXPECT_EQ(OnlyBoard(), "002:007 libusb-1.0");
    // The stand-in refuses configuration 1: the board was found and opened.
    EXPECT_EQ(DfuOpenChip(8), nullptr);
    EXPECT_EQ(DfuGetLastError(), DfuErrorUsbConfiguration);
    EXPECT_EQ(DfuOpenChip(9), nullptr);
    EXPECT_EQ(DfuGetLastError(), DfuErrorChipNotFound);
}

TEST(Libusb1Library, ALibusb1WithoutAnEntryPointIsAbsentAndLibusb0StillServes) {
    SearchDllsIn(L"libusb0-and-broken-libusb1");
    EXPECT_EQ(Libusb1Reach(), nullptr);
    EXPECT_FALSE(DllLoaded(L"libusb-1.0.dll"));
    ASSERT_EQ(DfuInitLibrary(), 1);
    EXPECT_TRUE(DllLoaded(L"libusb0.dll"));
    EXPECT_EQ(OnlyBoard(), "bus-0:device-0 libusb-0.1");
}

TEST(Libusb1Library, WithNeitherUsableTheLibraryDoesNotStart) {
    SearchDllsIn(L"incomplete"); // libusb0.dll and libusb-1.0.dll, each without an entry point
    EXPECT_EQ(DfuInitLibrary(), 0);
    EXPECT_FALSE(DllLoaded(L"libusb0.dll"));
    EXPECT_FALSE(DllLoaded(L"libusb-1.0.dll"));
    EXPECT_EQ(DfuOpenChip(0), nullptr);
    EXPECT_EQ(DfuGetLastError(), DfuErrorNotInitialised);
}

} // namespace
