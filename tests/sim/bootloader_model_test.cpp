// The command set of the simulated bootloader: identification, memories, erase, protection and
// the start of the application, in both dialects.
#include "model_session.h"
#include "simulated_chips.h"

#include <algorithm>
#include <set>
#include <string>

namespace {

constexpr int AT90USB82 = 1;
constexpr int AT90USB162 = 2;
constexpr int AT90USB1287 = 6;
constexpr int ATmega32U4 = 8;
constexpr int ATxmega16A4U = 24;
constexpr int ATxmega128A1U = 32;
constexpr int AT32UC3A = 36;
constexpr int AT32AP7200 = 38;

using Model = ModelSession;

TEST(SimulatedChips, EveryRowHasItsSeriesShape) {
    std::set<std::vector<std::uint8_t>> signatures;
    for (int chip = 1; chip <= sim::SimulatedChipCount; ++chip) {
        SCOPED_TRACE(NameOf(chip));
        const sim::SimulatedChip* m = sim::SimulatedChipOf(chip);
        ASSERT_NE(m, nullptr);
        if (m->series == sim::ChipSeries::Avr8) {
            EXPECT_EQ(m->signature[0], 0x58); // maker code, then the signature row
            EXPECT_EQ(m->signature[1], 0x1E);
        } else {
            EXPECT_EQ(m->signature[0], 0x1E);
        }
        EXPECT_EQ(m->eepromBytes == 0, m->series == sim::ChipSeries::Avr32);
        EXPECT_EQ(m->flashBytes == 0, chip == AT32AP7200);
        EXPECT_EQ(m->flashBytes % 1024, 0u);
        // Rows sharing a product id are the same silicon apart from the package.
        const bool twin = chip == 4 || chip == 6;
        EXPECT_EQ(signatures.insert({m->signature.begin(), m->signature.end()}).second, !twin);
    }
    EXPECT_EQ(sim::SimulatedChipOf(0), nullptr);
    EXPECT_EQ(sim::SimulatedChipOf(40), nullptr);
}

TEST(SimulatedChips, DatasheetSizes) {
    struct Case {
        int chip;
        std::uint32_t flash;
        std::uint32_t eeprom;
    };
    for (const Case& c : std::vector<Case>{{AT90USB82, 8192, 512},
                                           {AT90USB1287, 131072, 4096},
                                           {ATmega32U4, 32768, 1024},
                                           {ATxmega16A4U, 16384, 1024},
                                           {ATxmega128A1U, 131072, 2048},
                                           {AT32UC3A, 524288, 0}}) {
        SCOPED_TRACE(NameOf(c.chip));
        EXPECT_EQ(sim::SimulatedChipOf(c.chip)->flashBytes, c.flash);
        EXPECT_EQ(sim::SimulatedChipOf(c.chip)->eepromBytes, c.eeprom);
    }
}

TEST(AttachBootloader, ByIndexOrNameOnlyForCatalogueChips) {
    sim::Reset();
    const int bus = sim::AddBus();
    EXPECT_EQ(sim::AttachBootloader(bus, 0), nullptr);
    EXPECT_EQ(sim::AttachBootloader(bus, 40), nullptr);
    EXPECT_EQ(sim::AttachBootloader(bus, "ATmega99"), nullptr);
    const auto byName = sim::AttachBootloader(bus, "atxmega128a1u");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->chip, ATxmega128A1U);
    EXPECT_EQ(byName->device, 0);
    const auto byIndex = sim::AttachBootloader(bus, ATmega32U4);
    EXPECT_EQ(byIndex->device, 1);
    EXPECT_EQ(byIndex->flash, Bytes(32768, 0xFF));
    EXPECT_EQ(sim::ChipNamed("AT32UCL3 / L4"), 33);
    usb_find_busses();
    usb_find_devices();
    const struct usb_device* first = usb_get_busses()->devices;
    EXPECT_EQ(first->descriptor.idProduct, 0x2FED);
    EXPECT_EQ(first->next->descriptor.idProduct, 0x2FF4);
    sim::Reset();
}

TEST_F(Model, IdentificationInEachDialect) {
    struct Case {
        int chip;
        Bytes signature; // the documented values
    };
    for (const Case& c : std::vector<Case>{{ATmega32U4, {0x58, 0x1E, 0x95, 0x87}},
                                           {AT90USB1287, {0x58, 0x1E, 0x97, 0x82}},
                                           {ATxmega128A1U, {0x1E, 0x97, 0x4C, 0x00}},
                                           {AT32UC3A, {0x1E, 0x2F, 0xF8, 0x00}}}) {
        SCOPED_TRACE(NameOf(c.chip));
        Attach(c.chip);
        const sim::SimulatedChip* m = sim::SimulatedChipOf(c.chip);
        Bytes expected(m->bootloader.begin(), m->bootloader.end());
        expected.insert(expected.end(), c.signature.begin(), c.signature.end());
        Bytes read;
        if (SecondDialect()) {
            for (int i = 0; i < 7; ++i) {
                const std::uint8_t unit = i < 3 ? 4 : 5;
                const std::uint8_t address = static_cast<std::uint8_t>(i < 3 ? i : i - 3);
                ASSERT_EQ(Command({0x06, 0x03, 0x00, unit}), StatusPair(OK, dfuDNLOAD_IDLE));
                ASSERT_EQ(Out(DFU_DNLOAD, {0x03, 0x00, 0x00, address, 0x00, address}), 6);
                const Transfer upload = In(DFU_UPLOAD, 1);
                ASSERT_EQ(upload.result, 1);
                read.push_back(upload.data[0]);
                EXPECT_EQ(Status(), StatusPair(OK, dfuUPLOAD_IDLE));
            }
        } else {
            const std::vector<std::pair<std::uint8_t, std::uint8_t>> commands = {
                {0, 0}, {0, 1}, {0, 2}, {1, 0x30}, {1, 0x31}, {1, 0x60}, {1, 0x61}};
            for (const auto& [group, index] : commands) {
                ASSERT_EQ(Command({0x05, group, index}), StatusPair(OK, dfuDNLOAD_IDLE));
                const Transfer upload = In(DFU_UPLOAD, 1);
                ASSERT_EQ(upload.result, 1);
                read.push_back(upload.data[0]);
            }
        }
        EXPECT_EQ(read, expected);
        TearDown();
    }
}

TEST_F(Model, UnknownIdentificationBytesAreRefused) {
    struct Case {
        int chip;
        Bytes command;
    };
    for (const Case& c : std::vector<Case>{{ATmega32U4, {0x05, 0x00, 0x03}},
                                           {ATmega32U4, {0x05, 0x01, 0x32}},
                                           {ATmega32U4, {0x05, 0x02, 0x00}},
                                           {ATxmega128A1U, {0x06, 0x03, 0x00, 0x02}},
                                           {ATxmega128A1U, {0x06, 0x03, 0x00, 0x10}}}) {
        SCOPED_TRACE(sim::HexBytes(c.command));
        Attach(c.chip);
        EXPECT_EQ(Command(c.command), StatusPair(errADDRESS, dfuERROR));
        EXPECT_EQ(In(DFU_UPLOAD, 1).result, sim::ErrorStall);
        EXPECT_EQ(Out(DFU_CLRSTATUS), 0);
        EXPECT_EQ(Status(), StatusPair(OK, dfuIDLE));
        TearDown();
    }
}

struct Range {
    int chip;
    MemoryKind kind;
    std::size_t address;
    std::size_t length;
};

std::string Describe(const Range& r) {
    return NameOf(r.chip) + (r.kind == MemoryEeprom ? " EEPROM " : " Flash ") +
           std::to_string(r.address) + "+" + std::to_string(r.length);
}

TEST_F(Model, WrittenBytesLandAtTheirAddressAndReadBack) {
    const std::vector<Range> ranges = {
        {ATmega32U4, MemoryFlash, 0, 1024},
        {ATmega32U4, MemoryFlash, 0x7C00, 1024}, // the last KB
        {ATmega32U4, MemoryEeprom, 0x100, 256},
        {AT90USB162, MemoryEeprom, 0, 512},        // all of it
        {AT90USB1287, MemoryFlash, 0x10000, 1024}, // page 1
        {AT90USB1287, MemoryFlash, 0x1FBFF, 1025}, // up to the last byte
        {ATxmega128A1U, MemoryFlash, 0x10, 100},   // a 16-byte alignment gap
        {ATxmega128A1U, MemoryFlash, 0x1FFC1, 63}, // page 1, gap 1, up to the last byte
        {ATxmega128A1U, MemoryEeprom, 0x7C0, 64},
        {AT32UC3A, MemoryFlash, 0x7FC00, 1024}, // page 7
    };
    for (const Range& r : ranges) {
        SCOPED_TRACE(Describe(r));
        Attach(r.chip);
        const Bytes data = Pattern(r.length, static_cast<int>(r.address));
        EXPECT_EQ(Write(r.kind, r.address, data), StatusPair(OK, dfuDNLOAD_IDLE));

        Bytes expected(sim::MemoryOf(*model, r.kind).size(), 0xFF);
        std::copy(data.begin(), data.end(), expected.begin() + static_cast<long>(r.address));
        EXPECT_EQ(sim::MemoryOf(*model, r.kind), expected);
        EXPECT_EQ(sim::MemoryOf(*model, 1 - r.kind),
                  Bytes(sim::MemoryOf(*model, 1 - r.kind).size(), 0xFF));

        const auto [upload, status] = Read(r.kind, r.address, static_cast<int>(r.length));
        EXPECT_EQ(upload.data, data);
        EXPECT_EQ(status, StatusPair(OK, dfuUPLOAD_IDLE));
        TearDown();
    }
}

TEST_F(Model, AWordPageBootloaderProgramsFlashInWholeWordsFromAPage) {
    sim::BootloaderOptions options;
    options.wordPages = true;
    struct Case {
        const char* what;
        MemoryKind kind;
        std::size_t address, length;
        StatusPair written;
        std::size_t kept;     // bytes that reached the memory
        std::size_t readBack; // bytes a read of the same length brings
    };
    const Case cases[] = {
        {"even length from a page", MemoryFlash, 0x100, 1024, {OK, dfuDNLOAD_IDLE}, 1024, 1024},
        {"odd length: the last byte dropped",
         MemoryFlash,
         0x1000,
         517,
         {OK, dfuDNLOAD_IDLE},
         516,
         516},
        {"one byte: nothing", MemoryFlash, 0x80, 1, {OK, dfuDNLOAD_IDLE}, 0, 0},
        {"not on a page: refused", MemoryFlash, 0x102, 64, {errADDRESS, dfuERROR}, 0, 64},
        {"EEPROM byte by byte", MemoryEeprom, 0x101, 7, {OK, dfuDNLOAD_IDLE}, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Attach(ATmega32U4, options);
        const Bytes data = Pattern(c.length, 3);
        EXPECT_EQ(Write(c.kind, c.address, data), c.written);
        Bytes expected(sim::MemoryOf(*model, c.kind).size(), 0xFF);
        std::copy_n(data.begin(), c.kept, expected.begin() + static_cast<long>(c.address));
        EXPECT_EQ(sim::MemoryOf(*model, c.kind), expected);
        if (c.written.second == dfuERROR) {
            EXPECT_EQ(Out(DFU_CLRSTATUS), 0);
        }
        const auto [upload, status] = Read(c.kind, c.address, static_cast<int>(c.length));
        EXPECT_EQ(upload.result, static_cast<int>(c.readBack));
        TearDown();
    }
}

TEST_F(Model, ThePageStaysSelectedAcrossAUnitSelectionAndTheNextOpen) {
    Attach(ATxmega128A1U);
    Select(MemoryFlash, 0x10000);
    ASSERT_EQ(Command({0x06, 0x03, 0x00, 0x04}), StatusPair(OK, dfuDNLOAD_IDLE)); // unit 4
    usb_close(handle);
    usb_find_busses();
    usb_find_devices();
    handle = usb_open(usb_get_busses()->devices);
    ASSERT_NE(handle, nullptr);
    // Address 0 of unit 4 at page 1 is beyond its three bytes.
    ASSERT_EQ(Out(DFU_DNLOAD, {0x03, 0x00, 0x00, 0x00, 0x00, 0x00}), 6);
    EXPECT_EQ(In(DFU_UPLOAD, 1).data, Bytes{0});
    EXPECT_EQ(Status(), StatusPair(errADDRESS, dfuERROR));
    EXPECT_EQ(Out(DFU_CLRSTATUS), 0);
    // Page 0 again: the bootloader version.
    ASSERT_EQ(Command({0x06, 0x03, 0x01, 0x00, 0x00}), StatusPair(OK, dfuDNLOAD_IDLE));
    ASSERT_EQ(Out(DFU_DNLOAD, {0x03, 0x00, 0x00, 0x00, 0x00, 0x00}), 6);
    EXPECT_EQ(In(DFU_UPLOAD, 1).data, Bytes{model->bootloaderInfo[0]});
    EXPECT_EQ(Status(), StatusPair(OK, dfuUPLOAD_IDLE));
}

TEST_F(Model, BeyondTheMemoryIsAnAddressError) {
    const std::vector<Range> ranges = {
        {ATmega32U4, MemoryFlash, 0x7FFF, 2},      {ATmega32U4, MemoryEeprom, 0x3FF, 2},
        {AT90USB1287, MemoryFlash, 0x20000, 16},   {ATxmega128A1U, MemoryEeprom, 0x800, 1},
        {ATxmega128A1U, MemoryFlash, 0x20000, 64}, {AT32UC3A, MemoryEeprom, 0, 1},
        {AT32AP7200, MemoryFlash, 0, 1},
    };
    for (const Range& r : ranges) {
        SCOPED_TRACE(Describe(r));
        Attach(r.chip);
        const Bytes before = sim::MemoryOf(*model, r.kind);
        EXPECT_EQ(Write(r.kind, r.address, Pattern(r.length)), StatusPair(errADDRESS, dfuERROR));
        EXPECT_EQ(sim::MemoryOf(*model, r.kind), before);
        EXPECT_EQ(Out(DFU_CLRSTATUS), 0);

        // The upload still comes, with zeros; the status says why.
        const auto [upload, status] = Read(r.kind, r.address, static_cast<int>(r.length));
        EXPECT_EQ(upload.data, Bytes(r.length, 0));
        EXPECT_EQ(status, StatusPair(errADDRESS, dfuERROR));
        TearDown();
    }
}

TEST_F(Model, ChipEraseClearsTheFlashOnly) {
    for (const int chip : {ATmega32U4, ATxmega128A1U}) {
        SCOPED_TRACE(NameOf(chip));
        Attach(chip);
        ASSERT_EQ(Write(MemoryFlash, 0x100, Pattern(300)), StatusPair(OK, dfuDNLOAD_IDLE));
        ASSERT_EQ(Write(MemoryEeprom, 0x10, Pattern(30)), StatusPair(OK, dfuDNLOAD_IDLE));
        const Bytes eeprom = model->eeprom;
        EXPECT_EQ(Command({0x04, 0x00, 0xFF}), StatusPair(OK, dfuDNLOAD_IDLE));
        EXPECT_EQ(model->flash, Bytes(model->flash.size(), 0xFF));
        EXPECT_EQ(model->eeprom, eeprom);
        TearDown();
    }
}

TEST_F(Model, EraseStaysBusyForTheConfiguredPolls) {
    for (const int polls : {1, 3}) {
        SCOPED_TRACE(polls);
        sim::BootloaderOptions options;
        options.eraseBusyPolls = polls;
        Attach(ATmega32U4, options);
        ASSERT_EQ(Out(DFU_DNLOAD, {0x04, 0x00, 0xFF}), 3);
        for (int i = 0; i < polls; ++i) {
            EXPECT_EQ(Status(), StatusPair(errNOTDONE, dfuDNBUSY));
        }
        EXPECT_EQ(Status(), StatusPair(OK, dfuDNLOAD_IDLE));
        EXPECT_EQ(Command({0x05, 0x00, 0x00}), StatusPair(OK, dfuDNLOAD_IDLE));
        TearDown();
    }
}

TEST_F(Model, AnEraseThatNeverEnds) {
    sim::BootloaderOptions options;
    options.eraseBusyPolls = -1;
    Attach(ATmega32U4, options);
    ASSERT_EQ(Out(DFU_DNLOAD, {0x04, 0x00, 0xFF}), 3);
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(Status(), StatusPair(errNOTDONE, dfuDNBUSY));
    }
    // A busy device takes nothing but status requests.
    EXPECT_EQ(Out(DFU_DNLOAD, {0x05, 0x00, 0x00}), sim::ErrorStall);
    EXPECT_EQ(Status(), StatusPair(errSTALLEDPKT, dfuERROR));
}

TEST_F(Model, RefusedEraseKeepsTheFlash) {
    sim::BootloaderOptions options;
    options.eraseRefused = true;
    Attach(ATxmega128A1U, options);
    ASSERT_EQ(Write(MemoryFlash, 0, Pattern(64)), StatusPair(OK, dfuDNLOAD_IDLE));
    const Bytes flash = model->flash;
    EXPECT_EQ(Command({0x04, 0x00, 0xFF}), StatusPair(errWRITE, dfuERROR));
    EXPECT_EQ(model->flash, flash);
}

TEST_F(Model, ProtectedChipRefusesReadsButIdentifies) {
    for (const int chip : {ATmega32U4, ATxmega128A1U}) {
        SCOPED_TRACE(NameOf(chip));
        sim::BootloaderOptions options;
        options.protectedReads = true;
        Attach(chip, options);
        for (const MemoryKind kind : {MemoryFlash, MemoryEeprom}) {
            EXPECT_EQ(Write(kind, 0x20, Pattern(16)), StatusPair(OK, dfuDNLOAD_IDLE));
            const auto [upload, status] = Read(kind, 0x20, 16);
            EXPECT_EQ(upload.data, Bytes(16, 0)); // nothing of the memory comes out
            EXPECT_EQ(status, StatusPair(errFILE, dfuERROR));
            EXPECT_EQ(Out(DFU_CLRSTATUS), 0);
        }
        EXPECT_EQ(model->flash[0x20], Pattern(16)[0]);
        // Identification still works.
        if (SecondDialect()) {
            ASSERT_EQ(Command({0x06, 0x03, 0x00, 0x05}), StatusPair(OK, dfuDNLOAD_IDLE));
            ASSERT_EQ(Out(DFU_DNLOAD, {0x03, 0x00, 0x00, 0x01, 0x00, 0x01}), 6);
            EXPECT_EQ(In(DFU_UPLOAD, 1).data, Bytes{0x97});
            EXPECT_EQ(Status(), StatusPair(OK, dfuUPLOAD_IDLE));
        } else {
            ASSERT_EQ(Command({0x05, 0x01, 0x60}), StatusPair(OK, dfuDNLOAD_IDLE));
            EXPECT_EQ(In(DFU_UPLOAD, 1).data, Bytes{0x95});
        }
        TearDown();
    }
}

// The UC3 1.1.x bootloader: a one-byte read above address 0 of units 4 and 5 answers a byte
// from beyond the table; a read from address 0 gives the table.
TEST_F(Model, TheUc3PointerDefectSpoilsOnlyOneByteReadsAboveAddressZero) {
    sim::BootloaderOptions options;
    options.infoPointerDefect = true;
    Attach(AT32UC3A, options);
    const sim::SimulatedChip& m = *sim::SimulatedChipOf(AT32UC3A);
    const auto readUnit = [&](std::uint8_t unit, std::uint8_t first, std::uint8_t last) {
        EXPECT_EQ(Command({0x06, 0x03, 0x00, unit}), StatusPair(OK, dfuDNLOAD_IDLE));
        EXPECT_EQ(Out(DFU_DNLOAD, {0x03, 0x00, 0x00, first, 0x00, last}), 6);
        const Transfer upload = In(DFU_UPLOAD, last - first + 1);
        EXPECT_EQ(Status(), StatusPair(OK, dfuUPLOAD_IDLE));
        return upload.data;
    };
    EXPECT_EQ(readUnit(5, 0, 3), Bytes(m.signature.begin(), m.signature.end()));
    EXPECT_EQ(readUnit(4, 0, 2), Bytes(m.bootloader.begin(), m.bootloader.end()));
    EXPECT_EQ(readUnit(5, 0, 0), Bytes{m.signature[0]});
    for (std::uint8_t address = 1; address <= 3; ++address) {
        SCOPED_TRACE(address);
        EXPECT_NE(readUnit(5, address, address), Bytes{m.signature[address]});
    }
    EXPECT_NE(readUnit(4, 2, 2), Bytes{m.bootloader[2]});
    model->options.infoPointerDefect = false;
    EXPECT_EQ(readUnit(5, 2, 2), Bytes{m.signature[2]});
}

// The UC3 bootloader's first 8 KB (BOOTPROT): a write there is answered OK and dropped, the
// erase leaves them; above them everything is written.
TEST_F(Model, TheUc3BootloadersFirst8KBDropWrites) {
    sim::BootloaderOptions options;
    options.bootProtected = true;
    Attach(AT32UC3A, options);
    const Bytes code(model->flash.begin(), model->flash.begin() + 0x2000);
    EXPECT_NE(code, Bytes(0x2000, 0xFF)) << "no bootloader code";
    EXPECT_EQ(Command({0x04, 0x00, 0xFF}), StatusPair(OK, dfuDNLOAD_IDLE));
    EXPECT_EQ(Bytes(model->flash.begin(), model->flash.begin() + 0x2000), code);
    EXPECT_EQ(model->flash[0x2000], 0xFF);
    // One block across 0x2000: its lower half dropped, its upper half written.
    const Bytes data = Pattern(128);
    EXPECT_EQ(Write(MemoryFlash, 0x1FC0, data), StatusPair(OK, dfuDNLOAD_IDLE));
    EXPECT_EQ(Bytes(model->flash.begin(), model->flash.begin() + 0x2000), code);
    EXPECT_EQ(Bytes(model->flash.begin() + 0x2000, model->flash.begin() + 0x2040),
              Bytes(data.begin() + 64, data.end()));
    const auto [upload, status] = Read(MemoryFlash, 0x1FF0, 16);
    EXPECT_EQ(upload.data, Bytes(code.end() - 16, code.end()));
    EXPECT_EQ(status, StatusPair(OK, dfuUPLOAD_IDLE));
}

// The AVR8 bootloader's own section at the top of Flash: a block reaching into it is refused,
// the erase leaves it, reads give its code.
TEST_F(Model, TheAvr8BootloadersSectionRefusesWrites) {
    sim::BootloaderOptions options;
    options.avr8BootArea = true;
    Attach(ATmega32U4, options);
    const Bytes code(model->flash.begin() + 0x7000, model->flash.end());
    EXPECT_NE(code, Bytes(0x1000, 0xFF)) << "no bootloader code";
    EXPECT_EQ(Command({0x04, 0x00, 0xFF}), StatusPair(OK, dfuDNLOAD_IDLE));
    EXPECT_EQ(Bytes(model->flash.begin() + 0x7000, model->flash.end()), code);
    EXPECT_EQ(Write(MemoryFlash, 0x6FC0, Pattern(64)), StatusPair(OK, dfuDNLOAD_IDLE));
    EXPECT_EQ(Write(MemoryFlash, 0x6FC0, Pattern(128)), StatusPair(errWRITE, dfuERROR));
    EXPECT_EQ(Out(DFU_CLRSTATUS), 0);
    EXPECT_EQ(Bytes(model->flash.begin() + 0x7000, model->flash.end()), code);
    const auto [upload, status] = Read(MemoryFlash, 0x7000, 16);
    EXPECT_EQ(upload.data, Bytes(code.begin(), code.begin() + 16));
    EXPECT_EQ(status, StatusPair(OK, dfuUPLOAD_IDLE));
}

TEST_F(Model, SecuredChipIsOpenedByAChipErase) {
    sim::BootloaderOptions options;
    options.secured = true;
    Attach(ATmega32U4, options);
    model->flash[0] = 0x12;
    ASSERT_EQ(Command({0x05, 0x01, 0x31}), StatusPair(OK, dfuDNLOAD_IDLE));
    EXPECT_EQ(In(DFU_UPLOAD, 1).data, Bytes{0x1E});

    const auto [upload, status] = Read(MemoryFlash, 0, 4);
    EXPECT_EQ(upload.data, Bytes(4, 0));
    EXPECT_EQ(status, StatusPair(errFILE, dfuERROR));
    EXPECT_EQ(Out(DFU_CLRSTATUS), 0);
    EXPECT_EQ(Write(MemoryEeprom, 0, Pattern(4)), StatusPair(errWRITE, dfuERROR));
    EXPECT_EQ(model->eeprom[0], 0xFF);
    EXPECT_EQ(Out(DFU_CLRSTATUS), 0);

    EXPECT_EQ(Command({0x04, 0x00, 0xFF}), StatusPair(OK, dfuDNLOAD_IDLE));
    EXPECT_FALSE(model->secured);
    EXPECT_EQ(Write(MemoryEeprom, 0, Pattern(4)), StatusPair(OK, dfuDNLOAD_IDLE));
    EXPECT_EQ(Read(MemoryEeprom, 0, 4).first.data, Pattern(4));
    EXPECT_EQ(Read(MemoryFlash, 0, 1).first.data, Bytes{0xFF});
}

TEST_F(Model, StartingTheApplicationLeavesTheBus) {
    struct Case {
        Bytes command;
        int form;
    };
    for (const Case& c :
         std::vector<Case>{{{0x04, 0x03, 0x00}, 0}, {{0x04, 0x03, 0x01, 0, 0}, 1}}) {
        for (const int chip : {ATmega32U4, ATxmega128A1U}) {
            SCOPED_TRACE(NameOf(chip) + " " + sim::HexBytes(c.command));
            Attach(chip);
            ASSERT_EQ(Out(DFU_DNLOAD, c.command), static_cast<int>(c.command.size()));
            EXPECT_EQ(model->startForm, -1); // not before the empty download
            EXPECT_EQ(Out(DFU_DNLOAD), 0);
            EXPECT_EQ(model->startForm, c.form);
            EXPECT_EQ(In(DFU_GETSTATUS, 6).result, sim::ErrorNoDevice);
            usb_find_devices();
            EXPECT_EQ(usb_get_busses()->devices, nullptr);
            TearDown();
        }
    }
}

TEST_F(Model, AbortedStartKeepsTheBootloader) {
    Attach(ATmega32U4);
    ASSERT_EQ(Command({0x04, 0x03, 0x00}), StatusPair(OK, dfuDNLOAD_IDLE));
    EXPECT_EQ(Out(DFU_ABORT), 0);
    EXPECT_EQ(Out(DFU_DNLOAD), sim::ErrorStall); // an empty download in dfuIDLE
    EXPECT_EQ(model->startForm, -1);
    EXPECT_EQ(Status(), StatusPair(errSTALLEDPKT, dfuERROR));
}

TEST_F(Model, ReportsEveryChangedRange) {
    Attach(AT90USB1287);
    std::vector<std::tuple<MemoryKind, std::size_t, std::size_t>> changes;
    model->memoryChanged = [&](MemoryKind kind, std::size_t offset, std::size_t length) {
        changes.emplace_back(kind, offset, length);
    };
    ASSERT_EQ(Write(MemoryFlash, 0x10400, Pattern(1024)), StatusPair(OK, dfuDNLOAD_IDLE));
    ASSERT_EQ(Write(MemoryEeprom, 0x20, Pattern(8)), StatusPair(OK, dfuDNLOAD_IDLE));
    ASSERT_EQ(Write(MemoryEeprom, 0x1000, Pattern(8)), StatusPair(errADDRESS, dfuERROR));
    ASSERT_EQ(Out(DFU_CLRSTATUS), 0);
    ASSERT_EQ(Command({0x04, 0x00, 0xFF}), StatusPair(OK, dfuDNLOAD_IDLE));
    EXPECT_EQ(
        changes,
        (std::vector<std::tuple<MemoryKind, std::size_t, std::size_t>>{
            {MemoryFlash, 0x10400, 1024}, {MemoryEeprom, 0x20, 8}, {MemoryFlash, 0, 131072}}));
}

} // namespace
