#include "bus_log.h"
#include "dfu_commands.h"
#include "dfu_pause.h"
#include "dfu_requests.h"
#include "scripted_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

const Reply Busy{Reply::Full, errNOTDONE, dfuDNBUSY};
const std::string NoStatus = "GETSTATUS -> -110";
const std::string Pause = "pause 100";

// Every upload answers with the low byte of its block number, so each identification byte
// differs from the others and shows where it was stored.
int UploadBlockNumber(const sim::ControlSetup& setup, std::vector<std::uint8_t>& data) {
    data.assign(static_cast<std::size_t>(setup.length), static_cast<std::uint8_t>(setup.value));
    return setup.length;
}

std::array<std::uint8_t, 8> Bytes(const ChipInfo& info) {
    std::array<std::uint8_t, 8> bytes;
    std::memcpy(bytes.data(), &info, sizeof info);
    return bytes;
}

// The requests that read one identification byte through a memory unit.
std::vector<std::string> UnitByte(const char* unit, const char* address) {
    return {std::string("DNLOAD [06 03 00 ") + unit + "]", Status,
            std::string("DNLOAD [03 00 00 ") + address + " 00 " + address + "]", "UPLOAD 1",
            Status};
}

// Page 0 selected ahead of the identification of the XMEGA and AVR32 chips.
const std::vector<std::string> PageZero = {"DNLOAD [06 03 01 00 00]", Status};

using Identification = ScriptedRecord;

TEST_F(Identification, Avr8SendsCommand05PerByte) {
    Open(ATmega32U4, UploadBlockNumber);
    ChipInfo info{};
    EXPECT_EQ(DfuReadChipInfo(&device, &info), 1);
    EXPECT_EQ(DfuGetLastError(), DfuErrorNone);
    std::vector<std::string> expected;
    for (const char* block :
         {"05 00 00", "05 00 01", "05 00 02", "05 01 30", "05 01 31", "05 01 60", "05 01 61"}) {
        expected.insert(expected.end(),
                        {std::string("DNLOAD [") + block + "]", Status, "UPLOAD 1"});
    }
    EXPECT_EQ(Requests(), expected);
    // Byte k came with the upload of block number 2k + 1; byte 7 is the chip of the record.
    EXPECT_EQ(Bytes(info), (std::array<std::uint8_t, 8>{1, 3, 5, 7, 9, 11, 13, 8}));
    EXPECT_TRUE(progressReported.empty());
}

TEST_F(Identification, XmegaReadsUnits4And5ByteByByte) {
    Open(ATxmega128A1U, UploadBlockNumber);
    ChipInfo info{};
    EXPECT_EQ(DfuReadChipInfo(&device, &info), 1);
    EXPECT_EQ(Requests(), Joined({PageZero, UnitByte("04", "00"), UnitByte("04", "01"),
                                  UnitByte("04", "02"), UnitByte("05", "00"), UnitByte("05", "01"),
                                  UnitByte("05", "02"), UnitByte("05", "03")}));
    // Byte k came with the upload of block number 3k + 3.
    EXPECT_EQ(Bytes(info), (std::array<std::uint8_t, 8>{3, 6, 9, 12, 15, 18, 21, ATxmega128A1U}));
    EXPECT_TRUE(progressReported.empty());
}

// The UC3 bootloader answers one-byte reads above address 0 wrongly: each unit in one read.
TEST_F(Identification, Avr32ReadsEachUnitInOneRequestFromAddressZero) {
    const std::vector<std::string> unit4 = {"DNLOAD [06 03 00 04]", Status,
                                            "DNLOAD [03 00 00 00 00 02]", "UPLOAD 3", Status};
    const std::vector<std::string> unit5 = {"DNLOAD [06 03 00 05]", Status,
                                            "DNLOAD [03 00 00 00 00 03]", "UPLOAD 4", Status};
    Open(AT32UC3A, UploadBlockNumber);
    ChipInfo info{};
    EXPECT_EQ(DfuReadChipInfo(&device, &info), 1);
    EXPECT_EQ(Requests(), Joined({PageZero, unit4, unit5}));
    // Unit 4 came with the upload of block number 3, unit 5 with that of block number 6.
    EXPECT_EQ(Bytes(info), (std::array<std::uint8_t, 8>{3, 3, 3, 6, 6, 6, 6, AT32UC3A}));
    EXPECT_TRUE(progressReported.empty());

    // A refused signature read leaves the bootloader's bytes and nothing of the signature.
    Open(AT32UC3A, UploadBlockNumber);
    dfu->statusReplies.assign({Ok, Ok, Ok, Ok, Refused(errFILE, dfuERROR)});
    std::memset(&info, 0xEE, sizeof info);
    EXPECT_EQ(DfuReadChipInfo(&device, &info), 0);
    EXPECT_EQ(DfuGetLastError(), DfuErrorProtected);
    EXPECT_EQ(Requests(), Joined({PageZero, unit4, unit5, {Clear}}));
    EXPECT_EQ(Bytes(info), (std::array<std::uint8_t, 8>{3, 3, 3, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST_F(Identification, StopsAtTheFirstFailingByte) {
    struct Case {
        const char* name;
        int chip;
        std::vector<Reply> replies;
        std::vector<int> downloads;
        bool secondUploadFails;
        std::vector<std::string> secondByte; // the requests after the first byte
        int code;
    };
    const std::vector<std::string> firstAvr8 = {"DNLOAD [05 00 00]", Status, "UPLOAD 1"};
    const Case cases[] = {
        {"refused command: cleared, no code",
         ATmega32U4,
         {Ok, Refused(errTARGET, dfuERROR)},
         {},
         false,
         {"DNLOAD [05 00 01]", Status, Clear},
         0},
        {"refused in another state: cleared all the same",
         ATmega32U4,
         {Ok, Refused(errTARGET, dfuDNLOAD_IDLE)},
         {},
         false,
         {"DNLOAD [05 00 01]", Status, Clear},
         0},
        {"command cut short", ATmega32U4, {}, {3, 2}, false, {"DNLOAD [05 00 01] -> 2"}, 10},
        {"status not answered",
         ATmega32U4,
         {Ok, NoReply},
         {},
         false,
         {"DNLOAD [05 00 01]", NoStatus},
         15},
        {"byte not uploaded: no code",
         ATmega32U4,
         {},
         {},
         true,
         {"DNLOAD [05 00 01]", Status, "UPLOAD 1 -> -32"},
         0},
        {"unit refused in dfuERROR: cleared, no code",
         ATxmega128A1U,
         {Ok, Ok, Ok, Refused(errTARGET, dfuERROR)},
         {},
         false,
         {"DNLOAD [06 03 00 04]", Status, Clear},
         0},
        {"unit refused in another state: not cleared",
         ATxmega128A1U,
         {Ok, Ok, Ok, Refused(errTARGET, dfuIDLE)},
         {},
         false,
         {"DNLOAD [06 03 00 04]", Status},
         0},
        {"unit status not answered",
         ATxmega128A1U,
         {Ok, Ok, Ok, NoReply},
         {},
         false,
         {"DNLOAD [06 03 00 04]", NoStatus},
         15},
        {"block read protected",
         ATxmega128A1U,
         {Ok, Ok, Ok, Ok, Refused(errFILE, dfuERROR)},
         {},
         false,
         {"DNLOAD [06 03 00 04]", Status, "DNLOAD [03 00 00 01 00 01]", "UPLOAD 1", Status, Clear},
         16},
        {"block read not uploaded",
         ATxmega128A1U,
         {},
         {},
         true,
         {"DNLOAD [06 03 00 04]", Status, "DNLOAD [03 00 00 01 00 01]", "UPLOAD 1 -> -32"},
         11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int uploads = 0;
        Open(c.chip, [&](const sim::ControlSetup& setup, std::vector<std::uint8_t>& data) {
            if (++uploads == 2 && c.secondUploadFails) {
                return sim::ErrorStall;
            }
            data.assign(static_cast<std::size_t>(setup.length), 0x42);
            return setup.length;
        });
        dfu->statusReplies.assign(c.replies.begin(), c.replies.end());
        dfu->downloadResults.assign(c.downloads.begin(), c.downloads.end());
        ChipInfo info;
        std::memset(&info, 0xEE, sizeof info);
        EXPECT_EQ(DfuReadChipInfo(&device, &info), 0);
        EXPECT_EQ(DfuGetLastError(), c.code);
        const std::vector<std::string> first =
            c.chip == ATmega32U4 ? firstAvr8 : Joined({PageZero, UnitByte("04", "00")});
        EXPECT_EQ(Requests(), Joined({first, c.secondByte}));
        // The byte read stays, the others are untouched.
        EXPECT_EQ(Bytes(info),
                  (std::array<std::uint8_t, 8>{0x42, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    }
}

TEST_F(Identification, AFailedSelectionOfPageZeroReadsNothing) {
    struct Case {
        const char* name;
        std::vector<Reply> replies;
        std::vector<int> downloads;
        std::vector<std::string> requests;
        int code;
    };
    const Case cases[] = {
        {"refused", {Refused(errTARGET, dfuERROR)}, {}, Joined({PageZero, {Clear}}), 0},
        {"cut short", {}, {2}, {"DNLOAD [06 03 01 00 00] -> 2"}, 10},
        {"not answered", {NoReply}, {}, {"DNLOAD [06 03 01 00 00]", NoStatus}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(AT32UC3A, UploadBlockNumber);
        dfu->statusReplies.assign(c.replies.begin(), c.replies.end());
        dfu->downloadResults.assign(c.downloads.begin(), c.downloads.end());
        ChipInfo info{};
        EXPECT_EQ(DfuReadChipInfo(&device, &info), 0);
        EXPECT_EQ(DfuGetLastError(), c.code);
        EXPECT_EQ(Requests(), c.requests);
    }
}

TEST_F(Identification, AbsentDeviceOrRecord) {
    Open(ATmega32U4);
    ChipInfo info{};
    EXPECT_EQ(DfuReadChipInfo(nullptr, &info), 0);
    EXPECT_EQ(DfuGetLastError(), DfuErrorBadParameter);
    EXPECT_EQ(DfuReadChipInfo(&device, nullptr), 0);
    EXPECT_EQ(DfuGetLastError(), DfuErrorBadParameter);
    EXPECT_TRUE(Requests().empty());
}

using Erase = ScriptedRecord;

TEST_F(Erase, PollsUntilTheBootloaderDecides) {
    struct Case {
        const char* name;
        int chip;
        std::vector<Reply> replies;
        Reply otherwise; // every further status request
        std::vector<int> downloads;
        int result;
        int code;
        std::vector<std::string> after; // the requests after the erase command
    };
    const Case cases[] = {
        {"busy, then erased", ATmega32U4, {Busy, Ok}, Ok, {}, 0, 0, {Status, Pause, Status}},
        {"erased at once, XMEGA alike", ATxmega128A1U, {}, Ok, {}, 0, 0, {Status}},
        {"always busy", ATmega32U4, {}, Busy, {}, -1, 9, Repeated({Status, Pause}, 21)},
        {"never answered", ATmega32U4, {}, NoReply, {}, -1, 9, Repeated({NoStatus, Clear}, 21)},
        {"unanswered, busy, then erased",
         ATmega32U4,
         {NoReply, Busy, Ok},
         Ok,
         {},
         0,
         0,
         {NoStatus, Clear, Status, Pause, Status}},
        {"busy 20 times, erased at the 21st poll",
         ATmega32U4,
         std::vector<Reply>(20, Busy),
         Ok,
         {},
         0,
         0,
         Joined({Repeated({Status, Pause}, 20), {Status}})},
        {"protected",
         ATmega32U4,
         {Busy},
         Refused(errWRITE, dfuERROR),
         {},
         -1,
         16,
         {Status, Pause, Status}},
        {"refused in dfuERROR",
         ATmega32U4,
         {},
         Refused(errERASE, dfuERROR),
         {},
         -1,
         15,
         {Status, Clear}},
        {"not done, but no longer busy",
         ATxmega128A1U,
         {},
         Refused(errNOTDONE, dfuERROR),
         {},
         -1,
         15,
         {Status, Clear}},
        {"refused without dfuERROR: nothing to clear",
         ATmega32U4,
         {},
         Refused(errCHECK_ERASED, dfuDNLOAD_IDLE),
         {},
         -1,
         15,
         {Status}},
        {"command cut short", ATmega32U4, {}, Ok, {2}, -1, 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.chip);
        dfu->statusReplies.assign(c.replies.begin(), c.replies.end());
        dfu->bStatus = c.otherwise.bStatus;
        dfu->bState = c.otherwise.bState;
        dfu->silent = c.otherwise.kind == Reply::None;
        dfu->downloadResults.assign(c.downloads.begin(), c.downloads.end());
        EXPECT_EQ(DfuEraseChip(&device), c.result);
        EXPECT_EQ(DfuGetLastError(), c.code);
        const std::string command =
            c.downloads.empty() ? "DNLOAD [04 00 FF]" : "DNLOAD [04 00 FF] -> 2";
        EXPECT_EQ(Requests(), Joined({{command}, c.after}));
    }
}

TEST_F(Erase, ABootloaderThatStopsAnsweringIsGivenUpOnceThePollsHaveTakenThirtySeconds) {
    // Each status request that times out costs its whole timeout on a real bus: the test clock
    // is moved by it. Before the budget, that was 21 polls, 420 s at 20 s each.
    Open(ATmega32U4);
    dfu->silent = true;
    sim::ObserveCalls([](const sim::BusCall& call) {
        if (call.result == sim::ErrorTimeout) {
            AdvanceClock(call.setup.timeout);
        }
    });
    EXPECT_EQ(DfuEraseChip(&device), -1);
    EXPECT_EQ(DfuGetLastError(), DfuErrorTimeout);
    EXPECT_EQ(Requests(), Joined({{"DNLOAD [04 00 FF]"}, Repeated({NoStatus, Clear}, 2)}));
    EXPECT_EQ(DfuMonotonicMs(), 40'000) << "the time the window stays blocked";
}

TEST_F(Erase, ModesAndTheirCodes) {
    Open(ATmega32U4);
    const char* const codes[] = {"04 00 00", "04 00 20", "04 00 40", "04 00 80", "04 00 FF"};
    for (int mode = 0; mode <= 4; ++mode) {
        Forget();
        EXPECT_EQ(DfuEraseMemory(&device, mode), 0);
        EXPECT_EQ(Requests(),
                  (std::vector<std::string>{std::string("DNLOAD [") + codes[mode] + "]", Status}));
    }
    for (int mode : {5, -1, 255}) {
        Forget();
        EXPECT_EQ(DfuEraseMemory(&device, mode), -2) << mode;
        EXPECT_EQ(DfuGetLastError(), DfuErrorBadParameter);
        EXPECT_TRUE(Requests().empty());
    }
    EXPECT_EQ(DfuEraseMemory(nullptr, 4), -1);
    EXPECT_EQ(DfuGetLastError(), DfuErrorBadParameter);
    EXPECT_EQ(DfuEraseChip(nullptr), -1);
    EXPECT_EQ(DfuGetLastError(), DfuErrorBadParameter);
    EXPECT_TRUE(Requests().empty());
}

using StartApplication = ScriptedRecord;

TEST_F(StartApplication, CommandThenAnEmptyDownloadAndNoStatus) {
    struct Case {
        int form;
        std::vector<int> downloads;
        int result;
        int code;
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        {0, {}, 1, 0, {"DNLOAD [04 03 00]", "DNLOAD []"}},
        {1, {}, 1, 0, {"DNLOAD [04 03 01 00 00]", "DNLOAD []"}},
        {2, {}, 0, 8, {}},
        {-1, {}, 0, 8, {}},
        {0, {sim::ErrorStall}, 0, 10, {"DNLOAD [04 03 00] -> -32"}},
        {0, {3, sim::ErrorNoDevice}, 0, 10, {"DNLOAD [04 03 00]", "DNLOAD [] -> -19"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "form " << c.form << ", " << c.requests.size());
        Open(ATxmega128A1U);
        dfu->downloadResults.assign(c.downloads.begin(), c.downloads.end());
        EXPECT_EQ(DfuStartApplication(&device, c.form), c.result);
        EXPECT_EQ(DfuGetLastError(), c.code);
        EXPECT_EQ(Requests(), c.requests);
    }
    EXPECT_EQ(DfuStartApplication(nullptr, 0), 0);
    EXPECT_EQ(DfuGetLastError(), DfuErrorBadParameter);
}

using Selections = ScriptedRecord;

TEST_F(Selections, MemoryUnit) {
    struct Case {
        const char* name;
        int chip;
        int unit;
        std::vector<Reply> replies;
        std::vector<int> downloads;
        int result;
        int code;
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        {"AVR8 has no units", ATmega32U4, 3, {}, {}, 1, 0, {}},
        {"AVR8 whatever the unit", ATmega32U4, 99, {}, {}, 1, 0, {}},
        {"XMEGA unit 16", ATxmega128A1U, 16, {}, {}, 1, 0, {"DNLOAD [06 03 00 10]", Status}},
        {"AVR32 unit 1", AT32UC3A, 1, {}, {}, 1, 0, {"DNLOAD [06 03 00 01]", Status}},
        {"unit 17", ATxmega128A1U, 17, {}, {}, 0, 0, {}},
        {"unit -1", ATxmega128A1U, -1, {}, {}, 0, 0, {}},
        {"cut short", ATxmega128A1U, 0, {}, {3}, 0, 10, {"DNLOAD [06 03 00 00] -> 3"}},
        {"status not answered",
         ATxmega128A1U,
         0,
         {NoReply},
         {},
         0,
         15,
         {"DNLOAD [06 03 00 00]", NoStatus}},
        {"refused in dfuERROR",
         ATxmega128A1U,
         0,
         {Refused(errTARGET, dfuERROR)},
         {},
         0,
         0,
         {"DNLOAD [06 03 00 00]", Status, Clear}},
        {"refused in dfuIDLE",
         ATxmega128A1U,
         0,
         {Refused(errTARGET, dfuIDLE)},
         {},
         0,
         0,
         {"DNLOAD [06 03 00 00]", Status}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.chip);
        dfu->statusReplies.assign(c.replies.begin(), c.replies.end());
        dfu->downloadResults.assign(c.downloads.begin(), c.downloads.end());
        EXPECT_EQ(DfuSelectMemoryUnit(&device, c.unit), c.result);
        EXPECT_EQ(DfuGetLastError(), c.code);
        EXPECT_EQ(Requests(), c.requests);
    }
}

TEST_F(Selections, Page) {
    struct Case {
        const char* name;
        int chip;
        int page;
        std::vector<Reply> replies;
        std::vector<int> downloads;
        int result;
        int code;
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        {"AVR8: low 8 bits", ATmega32U4, 0x123, {}, {}, 1, 0, {"DNLOAD [06 03 00 23]", Status}},
        {"XMEGA: low 16 bits",
         ATxmega128A1U,
         0x51234,
         {},
         {},
         1,
         0,
         {"DNLOAD [06 03 01 12 34]", Status}},
        {"AVR32: the same form", AT32UC3A, 2, {}, {}, 1, 0, {"DNLOAD [06 03 01 00 02]", Status}},
        {"cut short", ATmega32U4, 0, {}, {sim::ErrorStall}, 0, 10, {"DNLOAD [06 03 00 00] -> -32"}},
        {"status not answered: no code",
         ATxmega128A1U,
         1,
         {NoReply},
         {},
         0,
         0,
         {"DNLOAD [06 03 01 00 01]", NoStatus}},
        {"refused in dfuERROR",
         ATmega32U4,
         1,
         {Refused(errADDRESS, dfuERROR)},
         {},
         0,
         0,
         {"DNLOAD [06 03 00 01]", Status, Clear}},
        {"refused in dfuDNLOAD-IDLE",
         ATmega32U4,
         1,
         {Refused(errADDRESS, dfuDNLOAD_IDLE)},
         {},
         0,
         0,
         {"DNLOAD [06 03 00 01]", Status}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.chip);
        dfu->statusReplies.assign(c.replies.begin(), c.replies.end());
        dfu->downloadResults.assign(c.downloads.begin(), c.downloads.end());
        EXPECT_EQ(DfuSelectPage(&device, c.page), c.result);
        EXPECT_EQ(DfuGetLastError(), c.code);
        EXPECT_EQ(Requests(), c.requests);
    }
    // A record of no family has no page command: nothing is guessed, nothing sent.
    Open(ATmega32U4);
    device.family = FamilyNone;
    EXPECT_EQ(DfuSelectPage(&device, 0), 0);
    EXPECT_EQ(DfuGetLastError(), DfuErrorSend);
    EXPECT_TRUE(Requests().empty());
}

using BlockRead = ScriptedRecord;

TEST_F(BlockRead, CommandUploadStatusAndProgress) {
    struct Case {
        const char* name;
        int chip;
        int start, end;
        MemoryKind kind;
        std::vector<Reply> replies;
        std::vector<int> downloads;
        int result;
        int code;
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        {"one byte when start equals end",
         ATmega32U4,
         0x1234,
         0x1234,
         MemoryFlash,
         {},
         {},
         1,
         0,
         {"DNLOAD [03 00 12 34 12 34]", "UPLOAD 1", Status}},
        {"AVR8 EEPROM: sub-code 02",
         AT90USB162,
         0,
         1000,
         MemoryEeprom,
         {},
         {},
         1,
         0,
         {"DNLOAD [03 02 00 00 03 E7]", "UPLOAD 1000", Status}},
        {"XMEGA EEPROM: sub-code 00",
         ATxmega128A1U,
         0x10,
         0x20,
         MemoryEeprom,
         {},
         {},
         1,
         0,
         {"DNLOAD [03 00 00 10 00 1F]", "UPLOAD 16", Status}},
        {"AVR32 EEPROM: sub-code 00",
         AT32UC3A,
         0x10,
         0x20,
         MemoryEeprom,
         {},
         {},
         1,
         0,
         {"DNLOAD [03 00 00 10 00 1F]", "UPLOAD 16", Status}},
        {"addresses in the low 16 bits",
         ATmega32U4,
         0x1FC00,
         0x20000,
         MemoryFlash,
         {},
         {},
         1,
         0,
         {"DNLOAD [03 00 FC 00 FF FF]", "UPLOAD 1024", Status}},
        {"protected: code 16, cleared in any state",
         ATmega32U4,
         0,
         4,
         MemoryFlash,
         {Refused(errFILE, dfuUPLOAD_IDLE)},
         {},
         0,
         16,
         {"DNLOAD [03 00 00 00 00 03]", "UPLOAD 4", Status, Clear}},
        {"other status: code 15, cleared",
         ATmega32U4,
         0,
         4,
         MemoryFlash,
         {Refused(errADDRESS, dfuERROR)},
         {},
         0,
         15,
         {"DNLOAD [03 00 00 00 00 03]", "UPLOAD 4", Status, Clear}},
        {"status not answered",
         ATmega32U4,
         0,
         4,
         MemoryFlash,
         {NoReply},
         {},
         0,
         15,
         {"DNLOAD [03 00 00 00 00 03]", "UPLOAD 4", NoStatus}},
        {"command cut short",
         ATmega32U4,
         0,
         4,
         MemoryFlash,
         {},
         {5},
         0,
         10,
         {"DNLOAD [03 00 00 00 00 03] -> 5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.chip);
        dfu->statusReplies.assign(c.replies.begin(), c.replies.end());
        dfu->downloadResults.assign(c.downloads.begin(), c.downloads.end());
        const int length = c.end == c.start ? 1 : c.end - c.start;
        for (int i = 0; i < length; ++i) {
            dfu->uploadBytes.push_back(static_cast<std::uint8_t>(i * 7 + 1));
        }
        std::vector<std::uint8_t> image(static_cast<std::size_t>(c.start + length), 0);
        EXPECT_EQ(
            DfuReadBlock(&device, image.data(), c.start, c.end, 2 * (c.start + length), c.kind),
            c.result);
        EXPECT_EQ(DfuGetLastError(), c.code);
        EXPECT_EQ(Requests(), c.requests);
        // Progress after the block, failed or not: its end over the total given.
        EXPECT_EQ(progressReported, (std::vector<int>{50}));
        if (c.downloads.empty()) {
            EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + c.start, image.end()),
                      dfu->uploadBytes)
                << "the bytes land at the offsets of their addresses";
        }
    }
}

TEST_F(BlockRead, AShortUploadStopsBeforeTheStatus) {
    Open(ATmega32U4);
    dfu->uploadBytes.assign(10, 0x55);
    std::vector<std::uint8_t> image(16);
    EXPECT_EQ(DfuReadBlock(&device, image.data(), 0, 16, 16, MemoryFlash), 0);
    EXPECT_EQ(DfuGetLastError(), DfuErrorReceive);
    EXPECT_EQ(Requests(),
              (std::vector<std::string>{"DNLOAD [03 00 00 00 00 0F]", "UPLOAD 16 -> 10"}));
    EXPECT_EQ(progressReported, (std::vector<int>{100}));
}

TEST_F(BlockRead, BadArgumentsSendNothingAndReportNothing) {
    Open(ATmega32U4);
    std::vector<std::uint8_t> image(70000);
    struct Case {
        const char* name;
        DfuDevice* device;
        std::uint8_t* image;
        int start, end;
        MemoryKind kind;
    };
    const Case cases[] = {
        {"no device", nullptr, image.data(), 0, 1, MemoryFlash},
        {"no image", &device, nullptr, 0, 1, MemoryFlash},
        {"negative start", &device, image.data(), -1, 1, MemoryFlash},
        {"end before start", &device, image.data(), 10, 5, MemoryFlash},
        {"65536 bytes", &device, image.data(), 0, 65536, MemoryFlash},
        {"kind 2", &device, image.data(), 0, 1, 2},
        {"kind -1", &device, image.data(), 0, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Forget();
        EXPECT_EQ(DfuReadBlock(c.device, c.image, c.start, c.end, 10, c.kind), 0);
        EXPECT_EQ(DfuGetLastError(), DfuErrorBadParameter);
        EXPECT_TRUE(Requests().empty());
        EXPECT_TRUE(progressReported.empty());
    }
    Forget();
    dfu->uploadBytes.assign(65535, 0);
    EXPECT_EQ(DfuReadBlock(&device, image.data(), 0, 65535, 65535, MemoryFlash), 1)
        << "65535 bytes are one block";
}

} // namespace
