// The DFU state machine of the simulated bootloader and its fault injection.
#include "model_session.h"

#include <string>

namespace {

constexpr int ATmega32U4 = 8;
constexpr int ATxmega128A1U = 32;

using Model = ModelSession;

TEST_F(Model, IdleDeviceReportsItsStatusAndState) {
    Attach(ATmega32U4);
    const Transfer status = In(DFU_GETSTATUS, 6);
    EXPECT_EQ(status.result, 6);
    EXPECT_EQ(status.data, (Bytes{OK, 0, 0, 0, dfuIDLE, 0}));
    EXPECT_EQ(In(DFU_GETSTATUS, 3).result, 3); // a host asking for less gets less
    EXPECT_EQ(State(), dfuIDLE);
}

TEST_F(Model, ApplicationModeWaitsForDetachAndReset) {
    sim::BootloaderOptions options;
    options.startState = appIDLE;
    Attach(ATmega32U4, options);
    EXPECT_EQ(Status(), StatusPair(OK, appIDLE));
    EXPECT_EQ(Out(DFU_DNLOAD, {0x05, 0x00, 0x00}), sim::ErrorStall);
    EXPECT_EQ(Out(DFU_ABORT), sim::ErrorStall);
    usb_reset(handle); // no detach yet: the application goes on
    EXPECT_EQ(Status(), StatusPair(OK, appIDLE));
    EXPECT_EQ(Out(DFU_DETACH), 0);
    EXPECT_EQ(Status(), StatusPair(OK, appDETACH));
    usb_reset(handle);
    EXPECT_EQ(Status(), StatusPair(OK, dfuIDLE));
}

TEST_F(Model, ErrorStateHoldsUntilClearStatus) {
    sim::BootloaderOptions options;
    options.startState = dfuERROR;
    Attach(ATxmega128A1U, options);
    EXPECT_EQ(Status(), StatusPair(errUNKNOWN, dfuERROR));
    EXPECT_EQ(Out(DFU_DNLOAD, {0x06, 0x03, 0x00, 0x00}), sim::ErrorStall);
    EXPECT_EQ(Out(DFU_ABORT), sim::ErrorStall);
    EXPECT_EQ(Status(), StatusPair(errUNKNOWN, dfuERROR)); // the first error stays
    EXPECT_EQ(Out(DFU_CLRSTATUS), 0);
    EXPECT_EQ(Status(), StatusPair(OK, dfuIDLE));
}

TEST_F(Model, RequestsTheStateDoesNotAllowAreStalled) {
    struct Case {
        std::string name;
        int request;
        bool in;
    };
    const std::vector<Case> cases = {
        {"upload with nothing to read", DFU_UPLOAD, true},
        {"clear-status without an error", DFU_CLRSTATUS, false},
        {"detach in DFU mode", DFU_DETACH, false},
        {"empty download in dfuIDLE", DFU_DNLOAD, false},
        {"no such request", 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Attach(ATmega32U4);
        EXPECT_EQ(c.in ? In(c.request, 8).result : Out(c.request), sim::ErrorStall);
        EXPECT_EQ(Status(), StatusPair(errSTALLEDPKT, dfuERROR));
        TearDown();
    }
}

TEST_F(Model, CommandBlocksNotUnderstoodAreStalled) {
    struct Case {
        int chip;
        Bytes command;
    };
    Bytes avr8Long = WriteBlockFor(ATmega32U4, MemoryFlash, 0, Pattern(4));
    avr8Long.push_back(0);
    Bytes avr8Eeprom = WriteBlockFor(ATmega32U4, MemoryFlash, 0, Pattern(4));
    avr8Eeprom[1] = 2; // no such memory
    Bytes xmegaGapless = WriteBlockFor(ATxmega128A1U, MemoryFlash, 0, Pattern(4));
    xmegaGapless[3] = 0x10; // first address 0x10 wants a 16-byte gap
    xmegaGapless[5] = 0x13;
    const std::vector<Case> cases = {
        {ATmega32U4, {0x06, 0x03, 0x01, 0x00, 0x00}}, // the XMEGA page form
        {ATmega32U4, {0x05, 0x00}},
        {ATmega32U4, {0x02, 0x00}},
        {ATmega32U4, {0x03, 0x01, 0x00, 0x00, 0x00, 0x00}}, // sub-code 01
        {ATmega32U4, {0x03, 0x00, 0x00, 0x10, 0x00, 0x0F}}, // last below first
        {ATmega32U4, {0x04, 0x00, 0x00}},                   // erase codes but FF
        {ATmega32U4, {0x04, 0x03, 0x02}},
        {ATmega32U4, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00}}, // a header alone
        {ATmega32U4, avr8Long},
        {ATmega32U4, avr8Eeprom},
        {ATxmega128A1U, {0x05, 0x00, 0x00}}, // AVR8 identification
        {ATxmega128A1U, {0x03, 0x02, 0x00, 0x00, 0x00, 0x00}},
        {ATxmega128A1U, xmegaGapless},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NameOf(c.chip) + ": " + sim::HexBytes(c.command));
        Attach(c.chip);
        EXPECT_EQ(Out(DFU_DNLOAD, c.command), sim::ErrorStall);
        EXPECT_EQ(Status(), StatusPair(errSTALLEDPKT, dfuERROR));
        EXPECT_EQ(model->flash, Bytes(model->flash.size(), 0xFF));
        TearDown();
    }
}

TEST_F(Model, RequestsForSomeoneElseLeaveTheStateAlone) {
    Attach(ATmega32U4);
    EXPECT_EQ(Out(DFU_ABORT, {}, 0x40), sim::ErrorStall);    // vendor request
    EXPECT_EQ(Out(DFU_ABORT, {}, 0x21, 1), sim::ErrorStall); // another interface
    EXPECT_EQ(Status(), StatusPair(OK, dfuIDLE));
}

TEST_F(Model, AbortLeadsBackToIdle) {
    Attach(ATmega32U4);
    ASSERT_EQ(Command({0x06, 0x03, 0x00, 0x00}), StatusPair(OK, dfuDNLOAD_IDLE));
    EXPECT_EQ(Out(DFU_ABORT), 0);
    EXPECT_EQ(State(), dfuIDLE);
    ASSERT_EQ(Command({0x05, 0x00, 0x00}), StatusPair(OK, dfuDNLOAD_IDLE));
    ASSERT_EQ(In(DFU_UPLOAD, 1).result, 1);
    EXPECT_EQ(State(), dfuUPLOAD_IDLE);
    EXPECT_EQ(Out(DFU_ABORT), 0);
    EXPECT_EQ(State(), dfuIDLE);
    // A read whose upload was aborted is gone.
    ASSERT_EQ(Command({0x05, 0x00, 0x00}), StatusPair(OK, dfuDNLOAD_IDLE));
    EXPECT_EQ(Out(DFU_ABORT), 0);
    EXPECT_EQ(In(DFU_UPLOAD, 1).result, sim::ErrorStall);
}

TEST_F(Model, EmptyDownloadAfterCommandsEndsInIdle) {
    Attach(ATmega32U4);
    ASSERT_EQ(Command({0x06, 0x03, 0x00, 0x00}), StatusPair(OK, dfuDNLOAD_IDLE));
    EXPECT_EQ(Out(DFU_DNLOAD), 0);
    EXPECT_EQ(State(), dfuMANIFEST_SYNC);
    EXPECT_EQ(Status(), StatusPair(OK, dfuIDLE));
}

TEST_F(Model, UsbResetLeadsToIdleWithTheFirstUnitAndPage) {
    Attach(ATxmega128A1U);
    Select(MemoryEeprom, 0x10000);
    ASSERT_EQ(Out(DFU_DNLOAD, {0x02}), sim::ErrorStall);
    usb_reset(handle);
    EXPECT_EQ(Status(), StatusPair(OK, dfuIDLE));
    // Flash page 0 again: a block at address 0 lands there.
    ASSERT_EQ(Command(WriteBlock(MemoryFlash, 0, {0x42})), StatusPair(OK, dfuDNLOAD_IDLE));
    EXPECT_EQ(model->flash[0], 0x42);
}

TEST_F(Model, ACommandWhoseRefusalWentUnaskedStallsTheNext) {
    Attach(ATmega32U4);
    ASSERT_EQ(Out(DFU_DNLOAD, {0x05, 0x01, 0x77}), 3); // refused, no status asked
    EXPECT_EQ(Out(DFU_DNLOAD, {0x05, 0x00, 0x00}), sim::ErrorStall);
    EXPECT_EQ(Status(), StatusPair(errADDRESS, dfuERROR));
}

TEST_F(Model, TransferFaultsHitTheChosenRequest) {
    struct Case {
        std::string name;
        sim::Fault fault;
        int result;         // of the status request hit
        bool goneAfterward; // the device left the bus
    };
    const std::vector<Case> cases = {
        {"stall", {sim::FaultKind::Stall, DFU_GETSTATUS, 2}, sim::ErrorStall, false},
        {"timeout", {sim::FaultKind::Timeout, DFU_GETSTATUS, 2}, sim::ErrorTimeout, false},
        {"short", {sim::FaultKind::Short, DFU_GETSTATUS, 2}, 3, false},
        {"disconnect", {sim::FaultKind::Disconnect, sim::AnyRequest, 4}, sim::ErrorNoDevice, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::BootloaderOptions options;
        options.faults = {c.fault};
        Attach(ATmega32U4, options);
        ASSERT_EQ(Command({0x05, 0x00, 0x00}), StatusPair(OK, dfuDNLOAD_IDLE)); // requests 1, 2
        ASSERT_EQ(Out(DFU_DNLOAD, {0x05, 0x00, 0x01}), 3);                      // request 3
        EXPECT_EQ(In(DFU_GETSTATUS, 6).result, c.result);                       // request 4
        if (c.goneAfterward) {
            EXPECT_EQ(In(DFU_GETSTATUS, 6).result, sim::ErrorNoDevice);
            usb_find_devices();
            EXPECT_EQ(usb_get_busses()->devices, nullptr);
        } else {
            EXPECT_EQ(Status(), StatusPair(OK, dfuDNLOAD_IDLE)); // the next one is answered
            EXPECT_EQ(In(DFU_UPLOAD, 1).data, Bytes{model->bootloaderInfo[1]});
        }
        EXPECT_EQ(model->requests, c.goneAfterward ? 4 : 6);
        TearDown();
    }
}

TEST_F(Model, ShortDownloadIsNotCarriedOut) {
    sim::BootloaderOptions options;
    options.faults = {{sim::FaultKind::Short, DFU_DNLOAD, 1}};
    Attach(ATmega32U4, options);
    const Bytes block = WriteBlock(MemoryFlash, 0, Pattern(100));
    EXPECT_EQ(Out(DFU_DNLOAD, block), static_cast<int>(block.size() / 2));
    EXPECT_EQ(Status(), StatusPair(OK, dfuIDLE));
    EXPECT_EQ(model->flash[1], 0xFF);
}

TEST_F(Model, StatusRequestsThatAreNeverAnswered) {
    sim::BootloaderOptions options;
    options.faults = {{sim::FaultKind::Timeout, DFU_GETSTATUS, 2, sim::Forever}};
    Attach(ATmega32U4, options);
    EXPECT_EQ(Status(), StatusPair(OK, dfuIDLE));
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(In(DFU_GETSTATUS, 6).result, sim::ErrorTimeout);
    }
    // Everything else is still answered.
    EXPECT_EQ(Out(DFU_DNLOAD, WriteBlock(MemoryFlash, 0, {0x33})), 32 + 1 + 16);
    EXPECT_EQ(model->flash[0], 0x33);
}

TEST_F(Model, ChosenStatusForTheNthStatusRequest) {
    struct Case {
        std::uint8_t bStatus;
        std::uint8_t bState;
        StatusPair after; // what the next status request says
    };
    for (const Case& c : std::vector<Case>{{errPROG, dfuERROR, {errPROG, dfuERROR}},
                                           {errNOTDONE, dfuDNBUSY, {OK, dfuDNLOAD_IDLE}}}) {
        SCOPED_TRACE(int{c.bStatus});
        sim::BootloaderOptions options;
        options.faults = {{sim::FaultKind::Status, DFU_GETSTATUS, 2, 1, c.bStatus, c.bState}};
        Attach(ATmega32U4, options);
        EXPECT_EQ(Status(), StatusPair(OK, dfuIDLE));
        EXPECT_EQ(Command({0x06, 0x03, 0x00, 0x00}), StatusPair(c.bStatus, c.bState));
        EXPECT_EQ(Status(), c.after);
        TearDown();
    }
}

TEST_F(Model, StatusErrorAtTheNthWriteBlock) {
    sim::BootloaderOptions options;
    options.errorAtWriteBlock = 3;
    Attach(ATxmega128A1U, options);
    Select(MemoryFlash, 0);
    for (std::size_t block = 0; block < 4; ++block) {
        SCOPED_TRACE(block + 1);
        const StatusPair status = Command(WriteBlock(MemoryFlash, block * 64, Pattern(64, 1)));
        if (block == 2) {
            EXPECT_EQ(status, StatusPair(errWRITE, dfuERROR));
            EXPECT_EQ(Out(DFU_CLRSTATUS), 0);
        } else {
            EXPECT_EQ(status, StatusPair(OK, dfuDNLOAD_IDLE));
        }
        EXPECT_EQ(model->flash[block * 64], block == 2 ? 0xFF : Pattern(1, 1)[0]);
    }
    EXPECT_EQ(model->writeBlocks, 4);
}

} // namespace
