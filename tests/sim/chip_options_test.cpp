#include "chip_options.h"
#include "dfu_requests.h"

#include <gtest/gtest.h>

namespace {

TEST(ChipList, NamesInOrderWithTheirOptions) {
    std::vector<sim::ChipEntry> chips;
    std::string error;
    ASSERT_TRUE(sim::ParseChipList(
        " ATmega32U4 , atxmega128a1u : protected : erase-busy=3,AT32UCL3 / L4:secured", chips,
        error))
        << error;
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_EQ(chips[0].chip, 8);
    EXPECT_FALSE(chips[0].options.protectedReads);
    EXPECT_EQ(chips[1].chip, 32);
    EXPECT_TRUE(chips[1].options.protectedReads);
    EXPECT_EQ(chips[1].options.eraseBusyPolls, 3);
    EXPECT_EQ(chips[2].chip, 33);
    EXPECT_TRUE(chips[2].options.secured);

    ASSERT_TRUE(sim::ParseChipList("  ", chips, error));
    EXPECT_TRUE(chips.empty());
}

TEST(ChipList, EachOption) {
    struct Case {
        std::string option;
        std::function<bool(const sim::BootloaderOptions&)> holds;
    };
    using O = const sim::BootloaderOptions&;
    const auto onlyFault = [](O o, sim::FaultKind kind, int request, int nth, int times) {
        return o.faults.size() == 1 && o.faults[0].kind == kind && o.faults[0].request == request &&
               o.faults[0].nth == nth && o.faults[0].times == times;
    };
    const std::vector<Case> cases = {
        {"protected", [](O o) { return o.protectedReads && !o.secured; }},
        {"erase-refused", [](O o) { return o.eraseRefused; }},
        {"no-access", [](O o) { return o.openRefused; }},
        {"secured", [](O o) { return o.secured && !o.protectedReads; }},
        {"word-pages", [](O o) { return o.wordPages && !o.secured; }},
        {"erase-busy=0", [](O o) { return o.eraseBusyPolls == 0; }},
        {"erase-busy=21", [](O o) { return o.eraseBusyPolls == 21; }},
        {"erase-busy=forever", [](O o) { return o.eraseBusyPolls < 0; }},
        {"block-error=3", [](O o) { return o.errorAtWriteBlock == 3 && o.writeBlockError == 3; }},
        {"start=appIDLE", [](O o) { return o.startState == appIDLE; }},
        {"start=dfuERROR", [](O o) { return o.startState == dfuERROR; }},
        {"start=dfuIDLE", [](O o) { return o.startState == dfuIDLE; }},
        {"stall=7",
         [&](O o) { return onlyFault(o, sim::FaultKind::Stall, sim::AnyRequest, 7, 1); }},
        {"timeout=2",
         [&](O o) { return onlyFault(o, sim::FaultKind::Timeout, sim::AnyRequest, 2, 1); }},
        {"short=1",
         [&](O o) { return onlyFault(o, sim::FaultKind::Short, sim::AnyRequest, 1, 1); }},
        {"disconnect=40",
         [&](O o) { return onlyFault(o, sim::FaultKind::Disconnect, sim::AnyRequest, 40, 1); }},
        {"mute-status=5",
         [&](O o) {
             return onlyFault(o, sim::FaultKind::Timeout, DFU_GETSTATUS, 5, sim::Forever);
         }},
        {"library=libusb-0.1", [](O o) { return o.reachedBy == sim::ReachedBy::Libusb0; }},
        {"library=libusb-1.0", [](O o) { return o.reachedBy == sim::ReachedBy::Libusb1; }},
        {"status=4/6/10",
         [&](O o) {
             return onlyFault(o, sim::FaultKind::Status, DFU_GETSTATUS, 4, 1) &&
                    o.faults[0].bStatus == 6 && o.faults[0].bState == 10;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        std::vector<sim::ChipEntry> chips;
        std::string error;
        ASSERT_TRUE(sim::ParseChipList("ATmega16U2:" + c.option, chips, error)) << error;
        ASSERT_EQ(chips.size(), 1u);
        EXPECT_TRUE(c.holds(chips[0].options));
    }
    // The options of one series' bootloaders.
    const std::vector<std::pair<std::string, Case>> ofSeries = {
        {"ATmega32U4", {"boot-area", [](O o) { return o.avr8BootArea && !o.bootProtected; }}},
        {"AT32UC3A", {"bootprot", [](O o) { return o.bootProtected && !o.avr8BootArea; }}},
        {"AT32UC3B",
         {"pointer-defect", [](O o) { return o.infoPointerDefect && !o.bootProtected; }}},
    };
    for (const auto& [chip, c] : ofSeries) {
        SCOPED_TRACE(chip + ":" + c.option);
        std::vector<sim::ChipEntry> chips;
        std::string error;
        ASSERT_TRUE(sim::ParseChipList(chip + ":" + c.option, chips, error)) << error;
        EXPECT_TRUE(c.holds(chips[0].options));
    }
}

TEST(ChipList, FaultsAddUp) {
    std::vector<sim::ChipEntry> chips;
    std::string error;
    ASSERT_TRUE(sim::ParseChipList("ATmega32U4:stall=3:stall=9:status=1/0/2", chips, error));
    ASSERT_EQ(chips[0].options.faults.size(), 3u);
    EXPECT_EQ(chips[0].options.faults[1].nth, 9);
}

TEST(ChipList, WhatIsNotUnderstoodIsNamed) {
    struct Case {
        std::string text;
        std::string named; // part of the error
    };
    const std::vector<Case> cases = {
        {"ATmega99", "\"ATmega99\""},
        {"ATmega32U4,", "\"\""},
        {"Auto", "\"Auto\""},
        {"ATmega32U4:fast", "\"fast\""},
        {"ATmega32U4:protected=1", "\"protected=1\""},
        {"ATmega32U4:erase-busy=-1", "\"erase-busy=-1\""},
        {"ATmega32U4:erase-busy=", "\"erase-busy=\""},
        {"ATmega32U4:block-error=0", "\"block-error=0\""},
        {"ATmega32U4:start=dfuDNBUSY", "\"start=dfuDNBUSY\""},
        {"ATmega32U4:stall=0", "\"stall=0\""},
        {"ATmega32U4:stall=2x", "\"stall=2x\""},
        {"ATmega32U4:timeout", "\"timeout\""},
        {"ATmega32U4:status=1/2", "\"status=1/2\""},
        {"ATmega32U4:library=winusb", "\"library=winusb\""},
        {"ATmega32U4:status=1/256/10", "\"status=1/256/10\""},
        {"ATmega32U4:mute-status=99999999999", "\"mute-status=99999999999\""},
        {"ATmega32U4:bootprot", "\"bootprot\""},
        {"ATxmega128A1U:pointer-defect", "\"pointer-defect\""},
        {"AT32UC3A:boot-area", "\"boot-area\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<sim::ChipEntry> chips;
        std::string error;
        EXPECT_FALSE(sim::ParseChipList("ATmega16U2," + c.text, chips, error));
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
        EXPECT_TRUE(chips.empty());
    }
}

} // namespace
