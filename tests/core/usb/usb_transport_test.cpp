#include "bus_log.h"
#include "device_selection.h"
#include "dfu_library_internal.h"
#include "scripted_dfu.h"
#include "sim_handles.h"
#include "usb_transport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const std::vector<std::string> Scan = Usb().scan;

// The simulated device that a binding's record stands for.
int NumberOf(UsbDevice found) {
    return sim::DeviceOfRecord(found.record);
}

class UsbTransport : public testing::Test {
  protected:
    void SetUp() override {
        sim::Reset();
        DfuInitLibrary();
        DfuSetLastError(DfuErrorTimeout); // the scan stores no code: this one must survive it
        sim::ClearCalls();
    }
    int Add(int bus, std::uint16_t productId, std::uint16_t vendorId = 0x03EB) {
        sim::DeviceSpec description = sim::ScriptedDevice(productId, dfu);
        description.idVendor = vendorId;
        return sim::AddDevice(bus, description);
    }
    std::shared_ptr<sim::ScriptedDfu> dfu = std::make_shared<sim::ScriptedDfu>();
};

TEST_F(UsbTransport, ExactNumbersTakeTheLastMatchOnTheLastBus) {
    const int first = sim::AddBus(), second = sim::AddBus();
    Add(first, 0x2FFB);
    Add(second, 0x2FF4);
    const int last = Add(second, 0x2FFB);
    Add(second, 0x2FFB, 0x1234);
    DeviceQuery query{0x2FFB, 0x03EB, {{0x2FF4, 0x03EB}}};
    EXPECT_EQ(NumberOf(UsbFindDevice(&query)), last);
    EXPECT_EQ(query.productId, 0x2FFB);
    EXPECT_EQ(BusLog(), Scan); // the scan opens nothing
    EXPECT_EQ(DfuGetLastError(), DfuErrorTimeout);
}

TEST_F(UsbTransport, TheFirstCandidateMatchFixesThePair) {
    const int first = sim::AddBus(), second = sim::AddBus();
    Add(first, 0x0001, 0x1234);
    Add(first, 0x2FED, 0x1234); // a candidate's product id under another vendor
    Add(first, 0x2FF4);         // fixes the pair 2FF4/03EB
    Add(first, 0x2FED);         // another candidate: ignored from now on
    const int last = Add(second, 0x2FF4);
    Add(second, 0x2FF3);
    DeviceQuery query{0, 0, {{0x2FED, 0x03EB}, {0x2FF3, 0x03EB}, {0x2FF4, 0x03EB}}};
    EXPECT_EQ(NumberOf(UsbFindDevice(&query)), last);
    EXPECT_EQ(query.productId, 0x2FF4);
    EXPECT_EQ(query.vendorId, 0x03EB);
    EXPECT_EQ(BusLog(), Scan);
    EXPECT_EQ(DfuGetLastError(), DfuErrorTimeout);
}

TEST_F(UsbTransport, NothingIsFound) {
    const int bus = sim::AddBus();
    Add(bus, 0x2FF4);
    DeviceQuery empty{0, 0, {}};
    EXPECT_EQ(UsbFindDevice(&empty).record, nullptr);
    EXPECT_EQ(empty.productId, 0);
    DeviceQuery other{0x2FED, 0x03EB, {}};
    EXPECT_EQ(UsbFindDevice(&other).record, nullptr);
    EXPECT_EQ(BusLog(), Joined({Scan, Scan}));
    sim::ClearCalls();
    EXPECT_EQ(UsbFindDevice(nullptr).record, nullptr);
    EXPECT_TRUE(sim::Calls().empty());
    EXPECT_EQ(DfuGetLastError(), DfuErrorTimeout);
}

TEST_F(UsbTransport, InterfaceNumberComesFromTheFirstConfigurationThatHasOne) {
    struct Case {
        const char* name;
        std::vector<sim::ConfigurationSpec> configurations;
        int number;
    };
    using sim::ConfigurationSpec;
    using sim::InterfaceSpec;
    const Case cases[] = {
        {"one configuration", {ConfigurationSpec{{InterfaceSpec{{0}}}}}, 0},
        {"first alternate setting of the first interface",
         {ConfigurationSpec{{InterfaceSpec{{2, 5}}, InterfaceSpec{{7}}}}},
         2},
        {"second configuration",
         {ConfigurationSpec{{InterfaceSpec{{}}, InterfaceSpec{{1}}}}, ConfigurationSpec{},
          ConfigurationSpec{{InterfaceSpec{{3}}}}},
         3},
        {"none at all", {ConfigurationSpec{{InterfaceSpec{{}}}}, ConfigurationSpec{}}, -1},
        {"no configuration", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        sim::DeviceSpec description = sim::Device(0x2FF4);
        description.configurations = c.configurations;
        sim::AddDevice(sim::AddBus(), description);
        DeviceQuery query{0x2FF4, 0x03EB, {}};
        EXPECT_EQ(UsbFindInterfaceNumber(UsbFindDevice(&query)), c.number);
    }
}

TEST_F(UsbTransport, OpeningClaimsTheInterfaceOfTheSecondConfiguration) {
    sim::DeviceSpec description = sim::ScriptedDevice(0x2FF4, dfu);
    description.configurations = {sim::ConfigurationSpec{{sim::InterfaceSpec{{}}}},
                                  sim::ConfigurationSpec{{sim::InterfaceSpec{{3}}}}};
    const int number = sim::AddDevice(sim::AddBus(), description);
    DeviceQuery query{0x2FF4, 0x03EB, {}};
    const UsbDevice found = UsbFindDevice(&query);
    sim::ClearCalls();
    DfuDevice device{};
    ASSERT_TRUE(UsbOpenDevice(found, &device));
    EXPECT_EQ(device.usb.interfaceNumber, 3);
    EXPECT_EQ(BusLog(), (std::vector<std::string>{
                            Usb().open, Usb().setConfiguration + " 1", Usb().claimInterface + " 3",
                            "ctrl 21 06 0000 0003 []", "ctrl A1 03 0000 0003 len 6 -> 6"}));
    EXPECT_TRUE(sim::InterfaceClaimed(number));
    sim::CloseHandle(device.usb);
}

TEST_F(UsbTransport, AFailedOpenLeavesNoHandleInTheRecord) {
    sim::DeviceSpec description = sim::ScriptedDevice(0x2FF4, dfu);
    description.claimResult = -16;
    sim::AddDevice(sim::AddBus(), description);
    DeviceQuery query{0x2FF4, 0x03EB, {}};
    const UsbDevice found = UsbFindDevice(&query);
    DfuDevice device{};
    EXPECT_FALSE(UsbOpenDevice(found, &device));
    EXPECT_EQ(DfuGetLastError(), DfuErrorUsbConfiguration);
    EXPECT_EQ(device.usb.handle, nullptr); // closed, so nothing can be sent through it
    EXPECT_EQ(sim::OpenHandleCount(), 0);
}

TEST_F(UsbTransport, ControlTransfersWithoutAHandleSendNothing) {
    std::uint8_t buffer[6] = {};
    DfuDevice device{};
    EXPECT_EQ(UsbControlIn(&device.usb, 3, 0, buffer, 6), 0);
    EXPECT_EQ(UsbControlOut(&device.usb, 1, 0, buffer, 6), 0);
    EXPECT_EQ(UsbControlIn(nullptr, 3, 0, buffer, 6), 0);
    EXPECT_EQ(UsbControlOut(nullptr, 1, 0, buffer, 6), 0);
    EXPECT_TRUE(sim::Calls().empty());
}

} // namespace
