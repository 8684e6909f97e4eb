// The transport over two USB libraries, as the Windows programs carry libusb0.dll and
// libusb-1.0.dll: each board once, the first library's before the second's, and every call on a
// board through the library that listed it. The two bindings are stand-ins over tables of
// devices that log what they are asked.
#include "dfu.h"
#include "usb_transport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

struct UsbBindingDevice {
    std::string bus;
    std::string name;
    UsbIdPair ids;
    const char* refusal = nullptr; // the library's words when it cannot open the device
};
struct UsbBindingHandle {
    const UsbBindingDevice* device;
};

namespace {

constexpr UsbIdPair Mega32U4{0x2FF4, 0x03EB};
constexpr UsbIdPair Usb1287{0x2FFB, 0x03EB};
constexpr UsbIdPair Mouse{0xC077, 0x046D};

// What the stand-in of one library offers and what it was asked.
struct Library {
    bool starts = true;
    std::vector<UsbBindingDevice> devices;
};
Library libraries[2];
std::vector<std::string> calls;

template <int L> bool Start() {
    return libraries[L].starts;
}

template <int L> void Scan(UsbVisit visit, void* context) {
    for (UsbBindingDevice& device : libraries[L].devices) {
        if (!visit(context,
                   UsbScanned{&device, device.bus.c_str(), device.name.c_str(), device.ids})) {
            return;
        }
    }
}

template <int L> void Log(const char* call, const UsbBindingDevice* device) {
    calls.push_back(std::to_string(L) + " " + call + " " + device->bus + ":" + device->name);
}

template <int L> int InterfaceNumber(UsbBindingDevice* device) {
    Log<L>("interface", device);
    return 0;
}

template <int L> UsbBindingHandle* Open(UsbBindingDevice* device) {
    Log<L>("open", device);
    return new UsbBindingHandle{device};
}

template <int L> int SetConfiguration(UsbBindingHandle* handle, int) {
    Log<L>("configure", handle->device);
    return 0;
}

template <int L> int ClaimInterface(UsbBindingHandle* handle, int) {
    Log<L>("claim", handle->device);
    return 0;
}

template <int L> int ReleaseInterface(UsbBindingHandle* handle, int) {
    Log<L>("release", handle->device);
    return 0;
}

template <int L> int Reset(UsbBindingHandle* handle) {
    Log<L>("reset", handle->device);
    return 0;
}

template <int L>
int ControlTransfer(UsbBindingHandle* handle, int, int, int, int, std::uint8_t*, int length, int) {
    Log<L>("transfer", handle->device);
    return length;
}

template <int L> void Close(UsbBindingHandle* handle) {
    Log<L>("close", handle->device);
    delete handle;
}

template <int L> UsbAccessCheck TryOpen(UsbBindingDevice* device) {
    Log<L>("try", device);
    return UsbAccessCheck{device->refusal != nullptr ? UsbAccess::Refused : UsbAccess::Usable,
                          device->refusal};
}

template <int L> constexpr UsbBinding StandIn(const char* name) {
    return UsbBinding{name,
                      Start<L>,
                      Scan<L>,
                      InterfaceNumber<L>,
                      Open<L>,
                      SetConfiguration<L>,
                      ClaimInterface<L>,
                      ReleaseInterface<L>,
                      Reset<L>,
                      ControlTransfer<L>,
                      Close<L>,
                      TryOpen<L>};
}

const UsbBinding First = StandIn<0>("libusb-0.1");
const UsbBinding Second = StandIn<1>("libusb-1.0");

} // namespace

std::span<const UsbBinding* const> UsbBindings() {
    static const UsbBinding* const bindings[] = {&First, &Second};
    return bindings;
}

namespace {

// A board as the list shows it: "library bus:device".
std::vector<std::string> Listed() {
    std::vector<std::string> listed;
    for (const UsbPlace& place : UsbListDevices()) {
        listed.push_back(std::string(place.library) + " " + place.bus + ":" + place.device);
    }
    return listed;
}

class TwoLibraries : public testing::Test {
  protected:
    void SetUp() override {
        libraries[0] = Library{};
        libraries[1] = Library{};
        calls.clear();
    }
};

struct ListCase {
    const char* what;
    std::vector<UsbBindingDevice> first;
    std::vector<UsbBindingDevice> second; // libusb-1.0 sees every device, also the first's
    std::vector<std::string> listed;
};

// A case shows as its sentence, not as its bytes.
void PrintTo(const ListCase& listCase, std::ostream* out) {
    *out << listCase.what;
}

class EachBoardOnce : public TwoLibraries, public testing::WithParamInterface<ListCase> {};

TEST_P(EachBoardOnce, InTheFirstLibrarysOrderThenTheSecondsRest) {
    libraries[0].devices = GetParam().first;
    libraries[1].devices = GetParam().second;
    ASSERT_TRUE(UsbStart());
    EXPECT_EQ(Listed(), GetParam().listed);
    EXPECT_EQ(Listed(), GetParam().listed) << "a second scan lists the same";
}

INSTANTIATE_TEST_SUITE_P(
    TwoLibraries, EachBoardOnce,
    testing::Values(
        ListCase{"a board both see is the first's",
                 {{"bus-0", "a", Mega32U4}},
                 {{"001", "004", Mega32U4}},
                 {"libusb-0.1 bus-0:a"}},
        ListCase{"a board only the second sees follows",
                 {{"bus-0", "a", Mega32U4}},
                 {{"001", "004", Mega32U4}, {"001", "005", Usb1287}, {"002", "001", Mouse}},
                 {"libusb-0.1 bus-0:a", "libusb-1.0 001:005", "libusb-1.0 002:001"}},
        ListCase{"of two boards with one id, the second's later one is its own",
                 {{"bus-0", "a", Mega32U4}},
                 {{"001", "004", Mega32U4}, {"001", "005", Mega32U4}},
                 {"libusb-0.1 bus-0:a", "libusb-1.0 001:005"}},
        ListCase{"the second's boards of one id are passed over as often as the first lists them",
                 {{"bus-0", "a", Mega32U4}, {"bus-0", "b", Mega32U4}},
                 {{"001", "004", Usb1287}, {"001", "005", Mega32U4}, {"001", "006", Mega32U4}},
                 {"libusb-0.1 bus-0:a", "libusb-0.1 bus-0:b", "libusb-1.0 001:004"}},
        ListCase{"only the second lists anything",
                 {},
                 {{"001", "004", Mega32U4}, {"001", "005", Mega32U4}},
                 {"libusb-1.0 001:004", "libusb-1.0 001:005"}},
        ListCase{"only the first lists anything",
                 {{"bus-0", "a", Mega32U4}, {"bus-0", "b", Usb1287}},
                 {},
                 {"libusb-0.1 bus-0:a", "libusb-0.1 bus-0:b"}}),
    [](const testing::TestParamInfo<ListCase>& info) {
        std::string name;
        for (const char* c = info.param.what; *c != '\0'; ++c) {
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

TEST_F(TwoLibraries, ALibraryThatDoesNotStartListsNothing) {
    libraries[0].starts = false;
    libraries[0].devices = {{"bus-0", "a", Mega32U4}};
    libraries[1].devices = {{"001", "004", Mega32U4}};
    ASSERT_TRUE(UsbStart());
    EXPECT_EQ(Listed(), std::vector<std::string>{"libusb-1.0 001:004"});
    libraries[1].starts = false;
    EXPECT_FALSE(UsbStart());
    EXPECT_TRUE(Listed().empty());
}

// Both libraries list the ATmega32U4 at bus-0:a / 001:004; only the second lists 001:005.
void TwoMega32U4s() {
    libraries[0].devices = {{"bus-0", "a", Mega32U4}};
    libraries[1].devices = {{"001", "004", Mega32U4}, {"001", "005", Mega32U4}};
}

const std::vector<std::string> JobOn(const std::string& library, const std::string& place) {
    std::vector<std::string> expected;
    for (const char* call :
         {"interface", "open", "configure", "claim", "transfer", "release", "close"}) {
        expected.push_back(library + " " + call + " " + place);
    }
    return expected;
}

void OpenTransferClose(UsbDevice device) {
    UsbConnection connection{};
    ASSERT_EQ(UsbOpen(device, &connection), UsbOpenResult::Opened);
    std::uint8_t byte = 0;
    EXPECT_EQ(UsbControlIn(&connection, 3, 0, &byte, 1), 1);
    UsbReleaseAndClose(&connection);
}

TEST_F(TwoLibraries, AutoTakesTheLastBoardOfTheFirstKindInThatOrder) {
    TwoMega32U4s();
    ASSERT_TRUE(UsbStart());
    DeviceQuery query{0, 0, {{Usb1287.productId, 0x03EB}, {Mega32U4.productId, 0x03EB}}};
    OpenTransferClose(UsbFindDevice(&query));
    EXPECT_EQ(calls, JobOn("1", "001:005"));
}

TEST_F(TwoLibraries, APlaceIsOpenedThroughTheLibraryThatListsIt) {
    TwoMega32U4s();
    ASSERT_TRUE(UsbStart());
    UsbIdPair ids{0, 0};
    OpenTransferClose(UsbFindDeviceAt("bus-0", "a", &ids));
    EXPECT_EQ(calls, JobOn("0", "bus-0:a"));
    EXPECT_EQ(ids.productId, Mega32U4.productId);
    calls.clear();
    OpenTransferClose(UsbFindDeviceAt("001", "005", &ids));
    EXPECT_EQ(calls, JobOn("1", "001:005"));
    // The second library's name for the first's board is not a board of its own.
    EXPECT_EQ(UsbFindDeviceAt("001", "004", &ids).record, nullptr);
}

TEST_F(TwoLibraries, TheBootloaderListNamesTheLibraryOfEachBoard) {
    TwoMega32U4s();
    libraries[1].devices.push_back({"002", "001", Mouse});
    ASSERT_EQ(DfuInitLibrary(), 1);
    const std::vector<DfuBootloaderPlace> boards = DfuListBootloaders();
    ASSERT_EQ(boards.size(), 2u);
    EXPECT_EQ(boards[0].bus + ":" + boards[0].device + " " + boards[0].library,
              "bus-0:a libusb-0.1");
    EXPECT_EQ(boards[1].bus + ":" + boards[1].device + " " + boards[1].library,
              "001:005 libusb-1.0");
}

// What each library that saw a board gives, as the program's list tells it.
std::string Told(const std::string& place) {
    const auto colon = place.find(':');
    const DfuPlaceAccess access = DfuCheckAccess(DfuBootloaderPlace{
        place.substr(0, colon), place.substr(colon + 1), Mega32U4.productId, 8, ""});
    std::string told = std::to_string(access.access) + " " + access.libraryError;
    for (const DfuLibraryAccess& other : access.otherLibraries) {
        told +=
            "; " + other.library + " " + std::to_string(other.access) + " " + other.libraryError;
    }
    return told;
}

TEST_F(TwoLibraries, ABoardThatCannotBeOpenedIsToldAsEachLibraryThatSawItSeesIt) {
    libraries[0].devices = {{"bus-0", "a", Mega32U4, "busy"}, {"bus-0", "b", Mega32U4, "gone"}};
    libraries[1].devices = {{"001", "004", Mega32U4, "not supported"},
                            {"001", "005", Mega32U4},
                            {"001", "006", Mega32U4, "stalled"}};
    ASSERT_EQ(DfuInitLibrary(), 1);
    // The second of the first library's boards is the second of the second library's.
    EXPECT_EQ(Told("bus-0:a"), "2 busy; libusb-1.0 2 not supported");
    EXPECT_EQ(Told("bus-0:b"), "2 gone; libusb-1.0 0 ");
    // The second library's own board: no other library saw it.
    EXPECT_EQ(Told("001:006"), "2 stalled");
    // A board that opens is not looked at through the others.
    libraries[0].devices[0].refusal = nullptr;
    EXPECT_EQ(Told("bus-0:a"), "0 ");
}

} // namespace
