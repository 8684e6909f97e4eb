#include "bus_log.h"
#include "chip_catalogue.h"
#include "device_selection.h"
#include "dfu_library_internal.h"
#include "scripted_dfu.h"
#include "sim_handles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>

namespace {

// 0: allocations succeed; n: the n-th allocation from now fails.
int allocationsUntilFailure = 0;

bool AllocationFails() {
    return allocationsUntilFailure > 0 && --allocationsUntilFailure == 0;
}

} // namespace

// Every allocation of this test program goes through here, so that running out of memory can
// be simulated at a chosen allocation. The deletes stay out of line: inlined, the compiler sees
// free() on what operator new gave and warns.
void* operator new(std::size_t size) {
    void* memory = AllocationFails() ? nullptr : std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return AllocationFails() ? nullptr : std::malloc(size == 0 ? 1 : size);
}
[[gnu::noinline]] void operator delete(void* memory) noexcept {
    std::free(memory);
}
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
[[gnu::noinline]] void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}

namespace {

const std::vector<std::string> Scan = Usb().scan;
const std::string Abort = "ctrl 21 06 0000 0000 []";
const std::string Status = "ctrl A1 03 0000 0000 len 6 -> 6";
const std::string NoStatus = "ctrl A1 03 0000 0000 len 6 -> -110";
const std::string Clear = "ctrl 21 04 0000 0000 []";
const std::vector<std::string> Opened = Joined(
    {Scan,
     {Usb().open, Usb().setConfiguration + " 1", Usb().claimInterface + " 0", Abort, Status}});

// Every chip number, valid or not, called in a fresh process before the library is initialised;
// exits 0 when each was refused with code 1 and the bus was never touched.
void OpenEveryChipUninitialised() {
    sim::Reset();
    sim::AddDevice(sim::AddBus(),
                   sim::ScriptedDevice(0x2FF4, std::make_shared<sim::ScriptedDfu>()));
    bool refused = true;
    for (int chip : {-1, 0, 4, 8, 39, 40}) {
        DfuSetLastError(DfuErrorNone);
        refused = refused && DfuOpenChip(chip) == nullptr && DfuGetLastError() == 1;
    }
    refused = refused && sim::Calls().empty();
    std::fprintf(stderr, "refused=%d\n", refused);
    std::exit(refused ? 0 : 1);
}

TEST(DeviceSelectionDeathTest, NothingIsOpenedBeforeInitialisation) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process: nothing initialised yet
    EXPECT_EXIT(OpenEveryChipUninitialised(), testing::ExitedWithCode(0), "refused=1");
}

class DeviceSelection : public testing::Test {
  protected:
    void SetUp() override {
        sim::Reset();
        ASSERT_EQ(DfuInitLibrary(), 1);
        bus = sim::AddBus();
        sim::ClearCalls();
    }
    void TearDown() override { EXPECT_EQ(sim::OpenHandleCount(), 0); }
    int Attach(std::uint16_t productId, int onBus = 0) {
        return sim::AddDevice(onBus, sim::ScriptedDevice(productId, dfu));
    }
    // Closes what was opened and tells which simulated device it was.
    int CloseAndName(DfuDevice* device) {
        int number = -1;
        for (const sim::BusCall& call : sim::Calls()) {
            if (call.name == Usb().open) {
                number = call.device;
            }
        }
        EXPECT_EQ(DfuCloseDevice(device), 1);
        return number;
    }

    int bus = 0;
    std::shared_ptr<sim::ScriptedDfu> dfu = std::make_shared<sim::ScriptedDfu>();
};

TEST_F(DeviceSelection, ChipNumbersOutsideTheCatalogueTouchNothing) {
    Attach(0x2FF4);
    for (int chip : {-1, 40, 127, -128}) {
        EXPECT_EQ(DfuOpenChip(chip), nullptr);
        EXPECT_EQ(DfuGetLastError(), DfuErrorUnsupportedChip) << chip;
    }
    EXPECT_TRUE(sim::Calls().empty());
}

TEST_F(DeviceSelection, WhatIsOpenedAndHowItIsRecorded) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::uint16_t>> attached; // bus, product id
        int chip;
        int opened; // the simulated device, in attach order
        int chipIndex;
        int family;
        std::uint16_t productId;
    };
    const Case cases[] = {
        {"auto with an AT90USB647 names it 646", {{0, 0x2FF9}}, 0, 0, 3, 2, 0x2FF9},
        {"auto with an AT90USB1287 names it 1286", {{0, 0x2FFB}}, 0, 0, 5, 2, 0x2FFB},
        {"row 4 chosen stays 4", {{0, 0x2FF9}}, 4, 0, 4, 2, 0x2FF9},
        {"row 3 opens a 647 as well", {{0, 0x2FF9}}, 3, 0, 3, 2, 0x2FF9},
        {"auto takes the kind listed first", {{0, 0x2FF4}, {0, 0x2FED}}, 0, 0, 8, 2, 0x2FF4},
        {"auto on an XMEGA", {{0, 0x0001}, {0, 0x2FED}}, 0, 1, 32, 8, 0x2FED},
        {"auto on an AVR32", {{0, 0x2FF6}}, 0, 0, 39, 4, 0x2FF6},
        {"two ATmega16U2: the last listed", {{0, 0x2FEF}, {1, 0x2FEF}}, 0, 1, 10, 2, 0x2FEF},
        {"chosen among others: the last of its kind",
         {{0, 0x2FF4}, {1, 0x2FED}, {1, 0x2FF4}, {1, 0x2FF3}},
         8,
         2,
         8,
         2,
         0x2FF4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        sim::AddBus();
        sim::AddBus();
        for (const auto& [onBus, productId] : c.attached) {
            Attach(productId, onBus);
        }
        DfuSetLastError(DfuErrorTimeout); // a success leaves 0 whatever came before
        DfuDevice* device = DfuOpenChip(c.chip);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(DfuGetLastError(), DfuErrorNone);
        EXPECT_EQ(BusLog(), Opened);
        EXPECT_EQ(device->usb.interfaceNumber, 0);
        EXPECT_EQ(device->chipIndex, c.chipIndex);
        EXPECT_EQ(device->family, c.family);
        EXPECT_EQ(device->productId, c.productId);
        EXPECT_EQ(device->vendorId, 0x03EB);
        EXPECT_EQ(device->blockNumber, 0);
        EXPECT_EQ(device->progressCallback, nullptr);
        EXPECT_EQ(CloseAndName(device), c.opened);
    }
}

TEST_F(DeviceSelection, NoMatchingBootloaderGivesCode4InBothModes) {
    struct Case {
        std::vector<std::uint16_t> attached;
        int chip;
    };
    const Case cases[] = {{{}, 0}, {{}, 8}, {{0x2FED}, 8}, {{0x1234}, 0}};
    for (const Case& c : cases) {
        sim::Reset();
        sim::AddBus();
        for (std::uint16_t productId : c.attached) {
            Attach(productId);
        }
        EXPECT_EQ(DfuOpenChip(c.chip), nullptr);
        EXPECT_EQ(DfuGetLastError(), DfuErrorChipNotFound);
        EXPECT_EQ(BusLog(), Scan); // there is no fallback to automatic detection
    }
}

TEST_F(DeviceSelection, OpenFailuresCloseWhatWasOpened) {
    struct Case {
        const char* name;
        void (*prepare)(sim::DeviceSpec&, sim::ScriptedDfu&);
        int code;
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        {"usb_open gives no handle",
         [](sim::DeviceSpec& s, sim::ScriptedDfu&) { s.openFails = true; },
         5,
         {Usb().open}},
        {"configuration refused",
         [](sim::DeviceSpec& s, sim::ScriptedDfu&) { s.setConfigurationResult = -5; },
         6,
         {Usb().open, Usb().setConfiguration + " 1", Usb().close}},
        {"claim refused",
         [](sim::DeviceSpec& s, sim::ScriptedDfu&) { s.claimResult = -16; },
         6,
         {Usb().open, Usb().setConfiguration + " 1", Usb().claimInterface + " 0", Usb().close}},
        {"no interface",
         [](sim::DeviceSpec& s, sim::ScriptedDfu&) {
             s.configurations = {sim::ConfigurationSpec{}};
         },
         6,
         {}},
        {"never idle", [](sim::DeviceSpec&, sim::ScriptedDfu& d) { d.silent = true; }, 7,
         Joined({{Usb().open, Usb().setConfiguration + " 1", Usb().claimInterface + " 0", Abort},
                 Repeated({NoStatus, Clear}, 400),
                 {Usb().releaseInterface + " 0", Usb().close}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int chip : {8, 0}) {
            sim::Reset();
            *dfu = sim::ScriptedDfu{};
            sim::DeviceSpec description = sim::ScriptedDevice(0x2FF4, dfu);
            c.prepare(description, *dfu);
            const int number = sim::AddDevice(sim::AddBus(), description);
            EXPECT_EQ(DfuOpenChip(chip), nullptr);
            EXPECT_EQ(DfuGetLastError(), c.code);
            EXPECT_EQ(BusLog(), Joined({Scan, c.requests}));
            EXPECT_EQ(sim::OpenHandleCount(), 0);
            EXPECT_FALSE(sim::InterfaceClaimed(number));
        }
    }
}

TEST_F(DeviceSelection, OpeningBringsTheBootloaderToIdleFirst) {
    dfu->bState = 10; // dfuERROR
    Attach(0x2FF4);
    DfuDevice* device = DfuOpenChip(8);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(BusLog(), Joined({Scan,
                                {Usb().open, Usb().setConfiguration + " 1",
                                 Usb().claimInterface + " 0", Abort, Status, Clear, Status}}));
    EXPECT_EQ(DfuCloseDevice(device), 1);
}

TEST_F(DeviceSelection, TheCandidateListIsTheCatalogueInRowOrder) {
    const std::vector<UsbIdPair> list = CandidateList();
    ASSERT_EQ(list.size(), 39u);
    for (int k = 0; k < 39; ++k) {
        EXPECT_EQ(list[k].productId, ChipProductId(k + 1));
        EXPECT_EQ(list[k].vendorId, 0x03EB);
    }
    DfuDevice device{};
    Attach(0x2FF4);
    DfuSetLastError(DfuErrorTimeout);
    EXPECT_EQ(UsbFindAndOpenAny(list, nullptr, nullptr), 0);
    EXPECT_TRUE(sim::Calls().empty());
    EXPECT_EQ(DfuGetLastError(), DfuErrorTimeout); // left untouched without a record
    DfuSetLastError(DfuErrorNone);
    ASSERT_EQ(UsbFindAndOpenAny(list, &device, nullptr), 1); // the found pair may be left out
    sim::ReleaseInterface(device.usb, device.usb.interfaceNumber);
    sim::CloseHandle(device.usb);
}

TEST_F(DeviceSelection, NoMemoryForTheRecordOrTheCandidateList) {
    struct Case {
        const char* name;
        int chip;
        int failingAllocation;
    };
    const Case cases[] = {
        {"the record of a chosen chip", 8, 1},
        {"the record of automatic detection", 0, 1},
        {"the candidate list", 0, 2},
        {"the scan's copy of the candidate list", 0, 3},
    };
    Attach(0x2FF4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::ClearCalls();
        allocationsUntilFailure = c.failingAllocation;
        DfuDevice* device = DfuOpenChip(c.chip);
        const int allocationsLeft = allocationsUntilFailure;
        allocationsUntilFailure = 0;
        EXPECT_EQ(allocationsLeft, 0); // the chosen allocation was made and failed
        EXPECT_EQ(device, nullptr);
        EXPECT_EQ(DfuGetLastError(), DfuErrorInternal);
        EXPECT_TRUE(sim::Calls().empty());
    }
    // The next allocation after those works again.
    DfuDevice* device = DfuOpenChip(0);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(DfuCloseDevice(device), 1);
}

} // namespace

namespace {

std::vector<std::string> Places(const std::vector<DfuBootloaderPlace>& listed) {
    std::vector<std::string> lines;
    for (const DfuBootloaderPlace& b : listed) {
        char line[64];
        std::snprintf(line, sizeof line, "%s:%s %04X %d", b.bus.c_str(), b.device.c_str(),
                      static_cast<unsigned>(b.productId), b.chip);
        lines.push_back(line);
    }
    return lines;
}

TEST_F(DeviceSelection, ListsEveryCatalogueBootloaderInBusOrder) {
    sim::AddBus();
    Attach(0x2FF4);                                 // 001:001 ATmega32U4
    sim::AddDevice(0, sim::Device(0x2FF4, 0x1234)); // another maker's device with the same id
    Attach(0x1234);                                 // an id in no row
    Attach(0x2FF9, 1);                              // 002:004 AT90USB646 and 647 share it
    Attach(0x2FED, 1);                              // 002:005 ATxmega128A1U
    Attach(0x2FF4, 0);                              // 001:006, a second ATmega32U4
    DfuSetLastError(DfuErrorTimeout);
    EXPECT_EQ(Places(DfuListBootloaders()),
              (std::vector<std::string>{"001:001 2FF4 8", "001:006 2FF4 8", "002:004 2FF9 3",
                                        "002:005 2FED 32"}));
    EXPECT_EQ(DfuGetLastError(), DfuErrorNone);
    EXPECT_EQ(BusLog(), Scan); // nothing is opened
    sim::Reset();
    sim::AddBus();
    EXPECT_TRUE(DfuListBootloaders().empty());
}

TEST_F(DeviceSelection, OpensTheBootloaderOfTheNamedPlace) {
    struct Case {
        const char* name;
        int chip;
        const char* bus;
        const char* device;
        int opened; // the simulated device, -1 for none
        DfuError code;
        int chipIndex;
    };
    const Case cases[] = {
        {"auto at the second of two", 0, "001", "002", 1, DfuErrorNone, 32},
        {"auto at the first", 0, "001", "001", 0, DfuErrorNone, 8},
        {"the chosen chip at its place", 8, "001", "001", 0, DfuErrorNone, 8},
        {"a chosen 647 stays 647", 4, "001", "004", 3, DfuErrorNone, 4},
        {"auto names the shared id's first row", 0, "001", "004", 3, DfuErrorNone, 3},
        {"another chip at the place", 8, "001", "002", -1, DfuErrorChipNotFound, 0},
        {"no device of that name", 0, "001", "009", -1, DfuErrorChipNotFound, 0},
        {"no bus of that name", 0, "002", "001", -1, DfuErrorChipNotFound, 0},
        {"numbers are names, not values", 0, "1", "1", -1, DfuErrorChipNotFound, 0},
        {"a device of another maker", 0, "001", "003", -1, DfuErrorChipNotFound, 0},
        {"a chip number outside the catalogue", 40, "001", "001", -1, DfuErrorUnsupportedChip, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        sim::AddBus();
        Attach(0x2FF4);
        Attach(0x2FED);
        sim::AddDevice(0, sim::Device(0x2FF4, 0x1234));
        Attach(0x2FF9);
        DfuDevice* device = DfuOpenChipAt(c.chip, c.bus, c.device);
        EXPECT_EQ(DfuGetLastError(), c.code);
        if (c.opened < 0) {
            EXPECT_EQ(device, nullptr);
            EXPECT_EQ(sim::OpenHandleCount(), 0);
            continue;
        }
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(BusLog(), Opened);
        EXPECT_EQ(DfuDeviceChip(device), c.chipIndex);
        EXPECT_EQ(device->family, ChipFamilyOf(c.chipIndex));
        EXPECT_EQ(CloseAndName(device), c.opened);
    }
    EXPECT_EQ(DfuDeviceChip(nullptr), 0);
}

TEST_F(DeviceSelection, AFailedOpenAtAPlaceClosesWhatItOpened) {
    sim::DeviceSpec description = sim::ScriptedDevice(0x2FF4, dfu);
    description.claimResult = -16;
    sim::AddDevice(bus, description);
    EXPECT_EQ(DfuOpenChipAt(0, "001", "001"), nullptr);
    EXPECT_EQ(DfuGetLastError(), DfuErrorUsbConfiguration);
    EXPECT_EQ(sim::OpenHandleCount(), 0);
}

} // namespace
