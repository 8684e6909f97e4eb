#include "bus_log.h"
#include "dfu_library_internal.h"
#include "dfu_pause.h"
#include "dfu_requests.h"
#include "scripted_dfu.h"
#include "sim_handles.h"
#include "test_pause.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace {

const std::string Abort = "ctrl 21 06 0000 0000 []";
const std::string Status = "ctrl A1 03 0000 0000 len 6 -> 6";
const std::string NoStatus = "ctrl A1 03 0000 0000 len 6 -> -110";
const std::string ShortStatus = "ctrl A1 03 0000 0000 len 6 -> 3";
const std::string Clear = "ctrl 21 04 0000 0000 []";
const std::string Detach = "ctrl 21 00 03E8 0000 []";

using Reply = sim::StatusReply;

// A record opened by hand on one scripted device, so only the requests under test are logged.
class DfuRequests : public testing::Test {
  protected:
    void SetUp() override {
        sim::Reset();
        sim::AddDevice(sim::AddBus(), sim::ScriptedDevice(0x2FF4, dfu));
        device.usb = sim::OpenFirstDevice();
        sim::ClearCalls();
    }
    void TearDown() override { sim::CloseHandle(device.usb); }

    std::shared_ptr<sim::ScriptedDfu> dfu = std::make_shared<sim::ScriptedDfu>();
    DfuDevice device{};
};

TEST_F(DfuRequests, BringToIdle) {
    struct Case {
        std::string name;
        std::uint8_t state;
        std::uint8_t status;
        std::vector<Reply> replies; // answered first, whatever the state
        bool silentAfterwards;
        int result;
        std::vector<std::string> requests; // after the abort that always comes first
    };
    std::vector<Case> cases = {
        {"already idle", dfuIDLE, OK, {}, false, 1, {Status}},
        {"error, then idle after a clear-status",
         dfuERROR,
         errUNKNOWN,
         {},
         false,
         1,
         {Status, Clear, Status}},
        {"idle with a status that stays bad",
         dfuIDLE,
         errTARGET,
         {},
         false,
         0,
         Repeated({Status, Clear}, 4)},
        {"application mode: detach, then reset",
         appIDLE,
         OK,
         {},
         false,
         1,
         {Status, Detach, Status, Usb().reset, Status}},
        {"detached application: reset", appDETACH, OK, {}, false, 1, {Status, Usb().reset, Status}},
        {"waiting for a reset after manifestation",
         dfuMANIFEST_WAIT_RESET,
         OK,
         {},
         false,
         1,
         {Status, Usb().reset, Status}},
        {"a reply cut short counts as none",
         dfuIDLE,
         OK,
         {Reply{Reply::Short}},
         false,
         1,
         {ShortStatus, Clear, Status}},
        {"unanswered polls use up no attempt", dfuIDLE, OK,
         std::vector<Reply>(5, Reply{Reply::None}), false, 1,
         Joined({Repeated({NoStatus, Clear}, 5), {Status}})},
        {"answered polls use up attempts between unanswered ones",
         dfuIDLE,
         OK,
         {Reply{Reply::None}, Reply{Reply::Full, OK, 11}, Reply{Reply::None},
          Reply{Reply::Full, OK, 11}, Reply{Reply::Full, OK, 11}, Reply{Reply::Full, OK, 11}},
         false,
         0,
         {NoStatus, Clear, Status, NoStatus, Clear, Status, Status, Status}},
        {"the 400 unanswered polls are counted across attempts", dfuIDLE, OK,
         Joined<Reply>({std::vector<Reply>(399, Reply{Reply::None}), {Reply{Reply::Full, OK, 11}}}),
         true, 0, Joined({Repeated({NoStatus, Clear}, 399), {Status, NoStatus, Clear}})},
    };
    // Download, manifestation and upload states are aborted; the model then reports dfuIDLE.
    for (std::uint8_t state : {dfuDNLOAD_SYNC, dfuDNBUSY, dfuDNLOAD_IDLE, dfuMANIFEST_SYNC,
                               dfuMANIFEST, dfuUPLOAD_IDLE}) {
        cases.push_back({"aborted from state " + std::to_string(state),
                         state,
                         OK,
                         {Reply{Reply::Full, OK, state}},
                         false,
                         1,
                         {Status, Abort, Status}});
    }
    // Numbers that name no DFU state: nothing is done, but the attempt is gone.
    for (int state : {11, 255}) {
        cases.push_back({"no DFU state " + std::to_string(state), dfuIDLE, OK,
                         std::vector<Reply>(4, Reply{Reply::Full, OK, std::uint8_t(state)}), false,
                         0, Repeated({Status}, 4)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *dfu = sim::ScriptedDfu{};
        dfu->bState = c.state;
        dfu->bStatus = c.status;
        dfu->silent = c.silentAfterwards;
        dfu->statusReplies.assign(c.replies.begin(), c.replies.end());
        sim::ClearCalls();
        EXPECT_EQ(DfuBringToIdle(&device), c.result);
        EXPECT_EQ(BusLog(), Joined({{Abort}, c.requests}));
    }
}

TEST_F(DfuRequests, ADeviceThatNeverAnswersIsGivenUpAfter400Polls) {
    dfu->silent = true;
    EXPECT_EQ(DfuBringToIdle(&device), 0);
    EXPECT_EQ(BusLog(), Joined({{Abort}, Repeated({NoStatus, Clear}, 400)}));
}

TEST_F(DfuRequests, ADeviceThatStopsAnsweringIsGivenUpOnceTheRecoveryHasTakenThirtySeconds) {
    // Each request that times out costs its whole timeout on a real bus: the test clock is
    // moved by it. Before the budget, such a device cost 801 transfers.
    struct Case {
        const char* name;
        bool everyRequestTimesOut; // else only the status requests
        std::vector<std::string> requests;
        std::int64_t blockedMs;
        std::int64_t blockedWithoutBudgetMs; // 400 unanswered polls and their clear-status
    };
    const Case cases[] = {
        {"status requests unanswered",
         false,
         {Abort, NoStatus, Clear, NoStatus},
         40'000,
         400 * 20'000},
        {"every request unanswered", true, {Abort, NoStatus}, 40'000, 801 * 20'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::CloseHandle(device.usb);
        sim::Reset();
        sim::DeviceSpec mute = sim::ScriptedDevice(0x2FF4, dfu);
        dfu->silent = true;
        if (c.everyRequestTimesOut) {
            mute.control = [](const sim::ControlSetup&, std::vector<std::uint8_t>&) {
                return sim::ErrorTimeout;
            };
        }
        sim::AddDevice(sim::AddBus(), mute);
        device = DfuDevice{};
        device.usb = sim::OpenFirstDevice();
        sim::ClearCalls();
        ResetPauses();
        sim::ObserveCalls([](const sim::BusCall& call) {
            if (call.result == sim::ErrorTimeout) {
                AdvanceClock(call.setup.timeout);
            }
        });

        EXPECT_EQ(DfuBringToIdle(&device), 0);

        EXPECT_EQ(BusLog(), Joined({c.requests}));
        EXPECT_EQ(DfuMonotonicMs(), c.blockedMs) << "the time the window stays blocked";
        EXPECT_LE(DfuMonotonicMs(), PollingBudgetMs + 20'000);
        std::cout << c.name << ": " << sim::Calls().size() << " transfers, "
                  << DfuMonotonicMs() / 1000 << " s blocked at 20 s per unanswered transfer ("
                  << c.blockedWithoutBudgetMs / 1000 << " s before the budget)\n";
    }
}

TEST_F(DfuRequests, StatusReplyFieldsAndTheNoReplyValues) {
    struct Case {
        const char* name;
        Reply reply;
        int result;
        DfuStatus expected;
    };
    const DfuStatus noReply{errUNKNOWN, 0, dfuERROR, 0};
    const Case cases[] = {
        {"full reply", Reply{Reply::Full, errNOTDONE, dfuDNBUSY, 0x123456, 7}, 6,
         DfuStatus{errNOTDONE, 0x123456, dfuDNBUSY, 7}},
        {"reply cut short", Reply{Reply::Short, OK, dfuIDLE, 0x10, 1}, 0, noReply},
        {"no reply", Reply{Reply::None}, 0, noReply},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dfu->statusReplies = {c.reply};
        DfuStatus status{OK, 99, dfuIDLE, 3}; // whatever the caller left in it
        EXPECT_EQ(DfuGetStatus(&device, &status), c.result);
        EXPECT_EQ(status.bStatus, c.expected.bStatus);
        EXPECT_EQ(status.bwPollTimeout, c.expected.bwPollTimeout);
        EXPECT_EQ(status.bState, c.expected.bState);
        EXPECT_EQ(status.iString, c.expected.iString);
    }
    sim::ClearCalls();
    EXPECT_EQ(DfuGetStatus(&device, nullptr), 0);
    EXPECT_TRUE(sim::Calls().empty()); // nothing sent without a record to fill
}

TEST_F(DfuRequests, BlockNumberGrowsAfterEveryDownloadAndUpload) {
    const std::uint8_t command[] = {0x04, 0x00, 0xFF};
    std::uint8_t byte = 0;
    dfu->downloadResults = {sim::ErrorStall};
    EXPECT_EQ(DfuDownload(&device, command, 3), Usb().stall); // the library's code for a stall
    EXPECT_EQ(DfuDownload(&device, command, 3), 3);
    EXPECT_EQ(DfuDownload(&device, nullptr, 0), 0);
    EXPECT_EQ(DfuUpload(&device, &byte, 1), 0); // nothing came back
    dfu->uploadBytes = {0x5A};
    EXPECT_EQ(DfuUpload(&device, &byte, 1), 1);
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(device.blockNumber, 5);
    EXPECT_EQ(BusLog(), (std::vector<std::string>{
                            "ctrl 21 01 0000 0000 [04 00 FF]", "ctrl 21 01 0001 0000 [04 00 FF]",
                            "ctrl 21 01 0002 0000 []", "ctrl A1 02 0003 0000 len 1 -> 0",
                            "ctrl A1 02 0004 0000 len 1 -> 1"}));

    // Only the low 16 bits reach the bus (the log shows 16 bits, so the values are checked too).
    sim::ClearCalls();
    device.blockNumber = 0xFFFF;
    DfuDownload(&device, nullptr, 0);
    DfuDownload(&device, nullptr, 0);
    DfuUpload(&device, &byte, 1);
    EXPECT_EQ(BusLog(),
              (std::vector<std::string>{"ctrl 21 01 FFFF 0000 []", "ctrl 21 01 0000 0000 []",
                                        "ctrl A1 02 0001 0000 len 1 -> 1"}));
    std::vector<int> values;
    for (const sim::BusCall& call : sim::Calls()) {
        values.push_back(call.setup.value);
    }
    EXPECT_EQ(values, (std::vector<int>{0xFFFF, 0, 1}));
    EXPECT_EQ(device.blockNumber, 0x10002);
}

TEST_F(DfuRequests, RequestsGoToTheClaimedInterfaceWithTheLongTimeout) {
    device.usb.interfaceNumber = 2;
    device.blockNumber = 5;
    dfu->uploadBytes = {1, 2, 3, 4};
    const std::uint8_t command[] = {0x04, 0x00, 0xFF};
    std::uint8_t buffer[4] = {};
    DfuStatus status{};
    struct Case {
        int result;
        int expected;
        const char* line;
    };
    const Case cases[] = {
        {DfuDetach(&device, DfuDetachTimeoutMs), 0, "ctrl 21 00 03E8 0002 []"},
        {DfuDownload(&device, command, 3), 3, "ctrl 21 01 0005 0002 [04 00 FF]"},
        {DfuUpload(&device, buffer, 4), 4, "ctrl A1 02 0006 0002 len 4 -> 4"},
        {DfuGetStatus(&device, &status), 6, "ctrl A1 03 0000 0002 len 6 -> 6"},
        {DfuClearStatus(&device), 0, "ctrl 21 04 0000 0002 []"},
        {DfuAbort(&device), 0, "ctrl 21 06 0000 0002 []"},
    };
    const std::vector<sim::BusCall>& calls = sim::Calls();
    ASSERT_EQ(calls.size(), std::size(cases));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(cases[i].line);
        EXPECT_EQ(cases[i].result, cases[i].expected);
        EXPECT_EQ(sim::FormatCall(calls[i]), cases[i].line);
        EXPECT_EQ(calls[i].setup.timeout, 20000);
    }
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 4),
              (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

} // namespace
