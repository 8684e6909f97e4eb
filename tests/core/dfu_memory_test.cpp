#include "bus_log.h"
#include "dfu_memory.h"
#include "dfu_requests.h"
#include "scripted_record.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdio>

namespace {

std::string Hex16(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X %02X", (value >> 8) & 0xFF, value & 0xFF);
    return text;
}

// A write block of `count` bytes at `first` (low 16 bits in its header) and its status request.
std::vector<std::string> WriteOf(int header, int memoryByte, int first, int count, int gap = 0) {
    const int last = first + count - 1;
    return {"DNLOAD " + std::to_string(header + gap + count + 16) + " [01 0" +
                std::to_string(memoryByte) + " " + Hex16(first & 0xFFFF) + " " +
                Hex16(last & 0xFFFF) + "]",
            Status};
}

// Consecutive 1024-byte write blocks from `first`.
std::vector<std::string> WritesOf(int header, int memoryByte, int first, int blocks) {
    std::vector<std::string> lines;
    for (int i = 0; i < blocks; ++i) {
        const auto block = WriteOf(header, memoryByte, first + i * 1024, 1024);
        lines.insert(lines.end(), block.begin(), block.end());
    }
    return lines;
}

// A read block: the command, the upload, the status request.
std::vector<std::string> ReadOf(int subCode, int first, int count) {
    return {"DNLOAD [03 0" + std::to_string(subCode) + " " + Hex16(first & 0xFFFF) + " " +
                Hex16((first + count - 1) & 0xFFFF) + "]",
            "UPLOAD " + std::to_string(count), Status};
}

std::vector<std::string> ReadsOf(int subCode, int first, int blocks) {
    std::vector<std::string> lines;
    for (int i = 0; i < blocks; ++i) {
        const auto block = ReadOf(subCode, first + i * 1024, 1024);
        lines.insert(lines.end(), block.begin(), block.end());
    }
    return lines;
}

std::vector<std::string> Avr8Page(int page) {
    return {"DNLOAD [06 03 00 0" + std::to_string(page) + "]", Status};
}
std::vector<std::string> Unit(int unit) {
    return {"DNLOAD [06 03 00 0" + std::to_string(unit) + "]", Status};
}
std::vector<std::string> XmegaPage(int page) {
    return {"DNLOAD [06 03 01 00 0" + std::to_string(page) + "]", Status};
}

std::vector<std::uint8_t> Pattern(int length) {
    std::vector<std::uint8_t> image(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        image[i] = static_cast<std::uint8_t>(i * 31 + i / 256 + 1);
    }
    return image;
}

int BlocksIn(const std::vector<std::string>& requests) {
    int blocks = 0;
    for (const std::string& line : requests) {
        // Read commands, and write blocks, whose lines give their size.
        blocks += line.rfind("DNLOAD [03", 0) == 0 ||
                  (line.rfind("DNLOAD ", 0) == 0 && std::isdigit(line[7]) != 0);
    }
    return blocks;
}

using Programming = ScriptedRecord;

TEST_F(Programming, RangesAreCutIntoBlocksWithPageChangesAtEvery64KB) {
    enum Direction { ToChip, FromChip };
    struct Case {
        const char* name;
        int chip;
        Direction direction;
        int length;
        MemoryKind kind;
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        {"4096 bytes to the ATmega32U4", ATmega32U4, ToChip, 4096, MemoryFlash,
         Joined({Avr8Page(0), WritesOf(32, 0, 0, 4)})},
        {"512 bytes to the AT90USB1287 EEPROM", AT90USB1287, ToChip, 512, MemoryEeprom,
         Joined({Avr8Page(0), WriteOf(32, 1, 0, 512)})},
        {"2048 bytes to the ATxmega128A1U", ATxmega128A1U, ToChip, 2048, MemoryFlash,
         Joined({Unit(0), XmegaPage(0), WritesOf(64, 0, 0, 2)})},
        {"XMEGA EEPROM: unit 1, memory byte 0", ATxmega128A1U, ToChip, 1000, MemoryEeprom,
         Joined({Unit(1), XmegaPage(0), WriteOf(64, 0, 0, 1000)})},
        {"AVR32 EEPROM keeps memory byte 1", AT32UC3A, ToChip, 1000, MemoryEeprom,
         Joined({Unit(1), XmegaPage(0), WriteOf(64, 1, 0, 1000)})},
        {"1025 bytes in one block", ATmega32U4, ToChip, 1025, MemoryFlash,
         Joined({Avr8Page(0), WriteOf(32, 0, 0, 1025)})},
        {"1026 bytes as 1024 and 2", ATmega32U4, ToChip, 1026, MemoryFlash,
         Joined({Avr8Page(0), WritesOf(32, 0, 0, 1), WriteOf(32, 0, 1024, 2)})},
        {"one byte is written", ATmega32U4, ToChip, 1, MemoryFlash,
         Joined({Avr8Page(0), WriteOf(32, 0, 0, 1)})},
        {"131072 bytes: page 1 before the 65th block", AT90USB1287, ToChip, 131072, MemoryFlash,
         Joined({Avr8Page(0), WritesOf(32, 0, 0, 64), Avr8Page(1), WritesOf(32, 0, 65536, 64)})},
        {"65537 bytes: the last byte after the page change", AT90USB1287, ToChip, 65537,
         MemoryFlash,
         Joined({Avr8Page(0), WritesOf(32, 0, 0, 64), Avr8Page(1), WriteOf(32, 0, 65536, 1)})},
        {"65537 bytes to the XMEGA", ATxmega128A1U, ToChip, 65537, MemoryFlash,
         Joined({Unit(0), XmegaPage(0), WritesOf(64, 0, 0, 64), XmegaPage(1),
                 WriteOf(64, 0, 65536, 1)})},
        {"66561 bytes: the final 1025 bytes in the next window", AT90USB1287, ToChip, 66561,
         MemoryFlash,
         Joined({Avr8Page(0), WritesOf(32, 0, 0, 64), Avr8Page(1), WriteOf(32, 0, 65536, 1025)})},
        {"1000 bytes read from the AT90USB162 EEPROM", AT90USB162, FromChip, 1000, MemoryEeprom,
         Joined({Avr8Page(0), ReadOf(2, 0, 1000)})},
        {"one byte is read", ATmega32U4, FromChip, 1, MemoryFlash,
         Joined({Avr8Page(0), ReadOf(0, 0, 1)})},
        {"1026 bytes read as 1024 and 2", ATmega32U4, FromChip, 1026, MemoryFlash,
         Joined({Avr8Page(0), ReadsOf(0, 0, 1), ReadOf(0, 1024, 2)})},
        {"65537 bytes read", ATmega32U4, FromChip, 65537, MemoryFlash,
         Joined({Avr8Page(0), ReadsOf(0, 0, 64), Avr8Page(1), ReadOf(0, 65536, 1)})},
        {"131075 bytes read from the XMEGA", ATxmega128A1U, FromChip, 131075, MemoryFlash,
         Joined({Unit(0), XmegaPage(0), ReadsOf(0, 0, 64), XmegaPage(1), ReadsOf(0, 65536, 64),
                 XmegaPage(2), ReadOf(0, 131072, 3)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.chip);
        std::vector<std::uint8_t> image = Pattern(c.length);
        dfu->uploadBytes = Pattern(1024);
        const int result = c.direction == ToChip
                               ? DfuWriteMemory(&device, image.data(), c.length, c.kind)
                               : DfuReadMemory(&device, image.data(), c.length, c.kind);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(DfuGetLastError(), DfuErrorNone);
        EXPECT_EQ(Requests(), c.requests);
        // Progress: 0 first, then one report per block, the last one 100.
        ASSERT_EQ(progressReported.size(), static_cast<std::size_t>(BlocksIn(c.requests) + 1));
        EXPECT_EQ(progressReported.front(), 0);
        EXPECT_EQ(progressReported.back(), 100);
    }
}

TEST_F(Programming, ProgressIsTheBlockEndOverTheLastAddress) {
    struct Case {
        int length;
        std::vector<int> progress;
    };
    const Case cases[] = {
        {4096, {0, 25, 50, 75, 100}},
        {3000, {0, 34, 68, 100}},
        {1026, {0, 100, 100}},
        {1, {0, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Open(ATmega32U4);
        std::vector<std::uint8_t> image = Pattern(c.length);
        ASSERT_EQ(DfuWriteMemory(&device, image.data(), c.length, MemoryFlash), 1);
        EXPECT_EQ(progressReported, c.progress);
        progressReported.clear();
        dfu->uploadBytes = Pattern(1024);
        ASSERT_EQ(DfuReadMemory(&device, image.data(), c.length, MemoryFlash), 1);
        EXPECT_EQ(progressReported, c.progress) << "the read-back runs the same sequence";
    }
}

TEST_F(Programming, PartsOfAPassRunTheBarOnceAndSelectTheirOwnPages) {
    // Two parts of one pass of 3072 bytes: 1024 at 0x100 and 2048 at 0x1FC00, across a window.
    const std::vector<std::uint8_t> low = Pattern(1024);
    const std::vector<std::uint8_t> high = Pattern(2048);
    const DfuPass first{0, 3072};
    const DfuPass second{1024, 3072};
    Open(AT90USB1287);
    ASSERT_EQ(DfuWriteMemoryPart(&device, low.data(), 1024, 0x100, MemoryFlash, first), 1);
    ASSERT_EQ(DfuWriteMemoryPart(&device, high.data(), 2048, 0x1FC00, MemoryFlash, second), 1);
    EXPECT_EQ(DfuGetLastError(), DfuErrorNone);
    EXPECT_EQ(Requests(),
              Joined({Avr8Page(0), WriteOf(32, 0, 0x100, 1024), Avr8Page(1),
                      WriteOf(32, 0, 0xFC00, 1024), Avr8Page(2), WriteOf(32, 0, 0x0000, 1024)}));
    // Each block carries the part's own bytes.
    const auto blocks = Downloads();
    EXPECT_EQ(std::vector<std::uint8_t>(blocks.at(1).begin() + 32, blocks.at(1).end() - 16), low);
    EXPECT_EQ(std::vector<std::uint8_t>(blocks.at(5).begin() + 32, blocks.at(5).end() - 16),
              std::vector<std::uint8_t>(high.begin() + 1024, high.end()));
    // Positions over the pass's last byte, as one range of 3072 bytes from 0 would give them.
    EXPECT_EQ(progressReported, (std::vector<int>{0, 33, 33, 67, 100}));

    Forget();
    dfu->uploadBytes = Pattern(1024);
    std::vector<std::uint8_t> back(2048, 0xEE);
    ASSERT_EQ(DfuReadMemoryPart(&device, back.data(), 2048, 0x1FC00, MemoryFlash, second), 1);
    EXPECT_EQ(Requests(),
              Joined({Avr8Page(1), ReadOf(0, 0xFC00, 1024), Avr8Page(2), ReadOf(0, 0x0000, 1024)}));
    EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.begin() + 1024), Pattern(1024));
    EXPECT_EQ(std::vector<std::uint8_t>(back.begin() + 1024, back.end()), Pattern(1024));
    EXPECT_EQ(progressReported, (std::vector<int>{33, 67, 100}));
}

TEST_F(Programming, APartOutsideItsPassSendsNothing) {
    Open(ATmega32U4);
    std::vector<std::uint8_t> data(16);
    struct Case {
        int first;
        DfuPass pass;
    };
    const Case cases[] = {
        {0, {-1, 16}}, {0, {1, 16}},       {0, {0, 15}},           {0, {INT_MAX, INT_MAX}},
        {-1, {0, 16}}, {INT_MIN, {0, 16}}, {INT_MAX - 8, {0, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        SCOPED_TRACE(c.pass.done);
        Forget();
        EXPECT_EQ(DfuWriteMemoryPart(&device, data.data(), 16, c.first, MemoryFlash, c.pass), 0);
        EXPECT_EQ(DfuReadMemoryPart(&device, data.data(), 16, c.first, MemoryFlash, c.pass), 0);
        EXPECT_EQ(DfuGetLastError(), DfuErrorBadParameter);
        EXPECT_TRUE(Requests().empty());
        EXPECT_TRUE(progressReported.empty());
    }
}

TEST_F(Programming, BlockLayoutHeaderDataAndSuffix) {
    const std::vector<std::uint8_t> suffix32U4 = {0x00, 0x00, 0x00, 0x00, 0x10, 0x44, 0x46, 0x55,
                                                  0x01, 0x10, 0x03, 0xEB, 0x2F, 0xF4, 0xFF, 0xFF};
    Open(ATmega32U4);
    std::vector<std::uint8_t> image = Pattern(4096);
    ASSERT_EQ(DfuWriteMemory(&device, image.data(), 4096, MemoryFlash), 1);
    const auto sent = Downloads();
    ASSERT_EQ(sent.size(), 5u);
    for (int block = 0; block < 4; ++block) {
        SCOPED_TRACE(block);
        const std::vector<std::uint8_t>& bytes = sent[block + 1];
        ASSERT_EQ(bytes.size(), 1072u);
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 6, bytes.begin() + 32),
                  std::vector<std::uint8_t>(26, 0));
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 32, bytes.begin() + 1056),
                  std::vector<std::uint8_t>(image.begin() + block * 1024,
                                            image.begin() + (block + 1) * 1024));
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 16, bytes.end()), suffix32U4);
    }
    EXPECT_EQ(device.blockNumber, 5) << "one download per selection and per block";

    // The XMEGA dialect: 64-byte header, then a gap that keeps the data at their place in a
    // 64-byte unit; memory byte 0 although EEPROM was asked for.
    Open(ATxmega128A1U);
    image = Pattern(0x10030 + 20);
    ASSERT_EQ(DfuWriteRange(&device, image.data(), 20, 0x10030, MemoryEeprom), 1);
    EXPECT_EQ(Requests(), Joined({Unit(1), XmegaPage(1), WriteOf(64, 0, 0x0030, 20, 0x30)}));
    std::vector<std::uint8_t> expected(64 + 0x30, 0);
    expected[0] = 0x01;
    expected[3] = 0x30;
    expected[5] = 0x43;
    expected.insert(expected.end(), image.begin() + 0x10030, image.end());
    expected.insert(expected.end(), {0x00, 0x00, 0x00, 0x00, 0x10, 0x44, 0x46, 0x55, 0x01, 0x10,
                                     0x03, 0xEB, 0x2F, 0xED, 0xFF, 0xFF});
    EXPECT_EQ(Downloads().back(), expected);
}

TEST_F(Programming, ReadBlocksLandAtTheirAddresses) {
    Open(ATmega32U4);
    const std::vector<std::uint8_t> reply = Pattern(1025); // each upload is cut from it
    dfu->uploadBytes = reply;
    std::vector<std::uint8_t> image(2050, 0xEE);
    ASSERT_EQ(DfuReadMemory(&device, image.data(), 2049, MemoryFlash), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.begin() + 1024),
              std::vector<std::uint8_t>(reply.begin(), reply.begin() + 1024));
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 1024, image.begin() + 2049), reply);
    EXPECT_EQ(image[2049], 0xEE) << "nothing beyond the range";
    EXPECT_EQ(device.blockNumber, 1 + 2 * 2) << "a command and an upload per read block";
}

TEST_F(Programming, TheFirstFailingBlockEndsTheRange) {
    enum Direction { ToChip, FromChip };
    struct Case {
        const char* name;
        int chip;
        Direction direction;
        int first, length;
        std::vector<Reply> replies;
        std::vector<int> downloads;
        int code;
        std::vector<std::string> requests;
        std::vector<int> progress;
    };
    const Case cases[] = {
        {"third block refused in dfuERROR",
         ATmega32U4,
         ToChip,
         0,
         4096,
         {Ok, Ok, Ok, Refused(errPROG, dfuERROR)},
         {},
         15,
         Joined({Avr8Page(0), WritesOf(32, 0, 0, 3), {Clear}}),
         {0, 25, 50, 75}},
        {"third block refused, no dfuERROR: nothing to clear",
         ATmega32U4,
         ToChip,
         0,
         4096,
         {Ok, Ok, Ok, Refused(errADDRESS, dfuDNLOAD_IDLE)},
         {},
         15,
         Joined({Avr8Page(0), WritesOf(32, 0, 0, 3)}),
         {0, 25, 50, 75}},
        {"block status not answered",
         ATmega32U4,
         ToChip,
         0,
         2048,
         {Ok, NoReply},
         {},
         15,
         Joined({Avr8Page(0), {"DNLOAD 1072 [01 00 00 00 03 FF]", "GETSTATUS -> -110"}}),
         {0, 50}},
        {"block cut short",
         ATmega32U4,
         ToChip,
         0,
         2048,
         {},
         {4, 1000},
         10,
         Joined({Avr8Page(0), {"DNLOAD 1072 [01 00 00 00 03 FF] -> 1000"}}),
         {0, 50}},
        {"page refused at the start: 10",
         ATmega32U4,
         ToChip,
         0,
         2048,
         {Refused(errADDRESS, dfuIDLE)},
         {},
         10,
         Avr8Page(0),
         {}},
        {"unit status not answered: 10 replaces 15",
         ATxmega128A1U,
         ToChip,
         0,
         2048,
         {NoReply},
         {},
         10,
         {"DNLOAD [06 03 00 00]", "GETSTATUS -> -110"},
         {}},
        {"page change refused",
         ATmega32U4,
         ToChip,
         0xFC00,
         2048,
         {Ok, Ok, Refused(errADDRESS, dfuERROR)},
         {},
         10,
         Joined({Avr8Page(0), WritesOf(32, 0, 0xFC00, 1), Avr8Page(1), {Clear}}),
         {0, 98}},
        {"read block protected",
         ATmega32U4,
         FromChip,
         0,
         3000,
         {Ok, Ok, Refused(errFILE, dfuERROR)},
         {},
         16,
         Joined({Avr8Page(0), ReadsOf(0, 0, 2), {Clear}}),
         {0, 34, 68}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.chip);
        dfu->statusReplies.assign(c.replies.begin(), c.replies.end());
        dfu->downloadResults.assign(c.downloads.begin(), c.downloads.end());
        dfu->uploadBytes = Pattern(1024);
        std::vector<std::uint8_t> image = Pattern(c.first + c.length);
        const int result =
            c.direction == ToChip
                ? DfuWriteRange(&device, image.data(), c.length, c.first, MemoryFlash)
                : DfuReadRange(&device, image.data(), c.length, c.first, MemoryFlash);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(DfuGetLastError(), c.code);
        EXPECT_EQ(Requests(), c.requests);
        EXPECT_EQ(progressReported, c.progress);
    }
}

TEST_F(Programming, BadArgumentsSendNothing) {
    Open(ATmega32U4);
    std::vector<std::uint8_t> image(16);
    struct Case {
        const char* name;
        DfuDevice* device;
        std::uint8_t* image;
        int length;
        MemoryKind kind;
    };
    const Case cases[] = {
        {"length 0", &device, image.data(), 0, MemoryFlash},
        {"negative length", &device, image.data(), -16, MemoryFlash},
        {"kind 2", &device, image.data(), 16, 2},
        {"no image", &device, nullptr, 16, MemoryFlash},
        {"no device", nullptr, image.data(), 16, MemoryFlash},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool write : {true, false}) {
            Forget();
            EXPECT_EQ(write ? DfuWriteMemory(c.device, c.image, c.length, c.kind)
                            : DfuReadMemory(c.device, c.image, c.length, c.kind),
                      0);
            EXPECT_EQ(DfuGetLastError(), DfuErrorBadParameter);
            EXPECT_TRUE(Requests().empty());
            EXPECT_TRUE(progressReported.empty());
        }
    }
    for (int first : {-1, INT_MAX - 8}) {
        Forget();
        EXPECT_EQ(DfuWriteRange(&device, image.data(), 16, first, MemoryFlash), 0) << first;
        EXPECT_EQ(DfuReadRange(&device, image.data(), 16, first, MemoryFlash), 0) << first;
        EXPECT_EQ(DfuGetLastError(), DfuErrorBadParameter);
        EXPECT_TRUE(Requests().empty());
    }
}

TEST_F(Programming, WriteBlockChecksItsArguments) {
    Open(ATmega32U4);
    std::vector<std::uint8_t> image = Pattern(70000);
    struct Case {
        const char* name;
        int first, end;
        MemoryKind kind;
    };
    const Case cases[] = {
        {"empty", 10, 10, MemoryFlash},
        {"end before first", 10, 9, MemoryFlash},
        {"negative first", -1, 5, MemoryFlash},
        {"65536 bytes", 0, 65536, MemoryFlash},
        {"kind 2", 0, 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Forget();
        EXPECT_EQ(DfuWriteBlock(&device, image.data(), c.first, c.end, 100, c.kind), 0);
        EXPECT_EQ(DfuGetLastError(), DfuErrorBadParameter);
        EXPECT_TRUE(Requests().empty());
        EXPECT_TRUE(progressReported.empty());
    }
    Forget();
    EXPECT_EQ(DfuWriteBlock(nullptr, image.data(), 0, 1, 1, MemoryFlash), 0);
    EXPECT_EQ(DfuWriteBlock(&device, nullptr, 0, 1, 1, MemoryFlash), 0);
    EXPECT_EQ(DfuGetLastError(), DfuErrorBadParameter);

    // A block longer than the cutting makes is built in a buffer large enough for it.
    Forget();
    EXPECT_EQ(DfuWriteBlock(&device, image.data(), 0x100, 0x100 + 3000, 3000, MemoryFlash), 1);
    EXPECT_EQ(Requests(), WriteOf(32, 0, 0x100, 3000));
    const std::vector<std::uint8_t> block = Downloads().at(0);
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin() + 32, block.end() - 16),
              std::vector<std::uint8_t>(image.begin() + 0x100, image.begin() + 0x100 + 3000));
}

TEST(WriteHeader, FieldsAndRefusals) {
    struct Case {
        int firstLow, lastLow;
        MemoryKind kind;
        int result;
        std::vector<std::uint8_t> bytes; // the first eight bytes afterwards
    };
    const std::uint8_t untouched = 0xAA;
    const Case cases[] = {
        {0x0000, 0x03FF, MemoryFlash, 1, {0x01, 0x00, 0x00, 0x00, 0x03, 0xFF, 0xAA, 0xAA}},
        {0xFC00, 0xFFFF, MemoryEeprom, 1, {0x01, 0x01, 0xFC, 0x00, 0xFF, 0xFF, 0xAA, 0xAA}},
        // One byte at the start of a window: last equal to first is a block, not a refusal.
        {0x0000, 0x0000, MemoryFlash, 1, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAA, 0xAA}},
        {0x1234, 0x1234, MemoryFlash, 1, {0x01, 0x00, 0x12, 0x34, 0x12, 0x34, 0xAA, 0xAA}},
        {0x0400, 0x03FF, MemoryFlash, 0, std::vector<std::uint8_t>(8, untouched)},
        {-1, 0x03FF, MemoryFlash, 0, std::vector<std::uint8_t>(8, untouched)},
        {0, -1, MemoryFlash, 0, std::vector<std::uint8_t>(8, untouched)},
        {0, 0x03FF, 2, 0, std::vector<std::uint8_t>(8, untouched)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstLow << ".." << c.lastLow << " kind " << c.kind);
        std::vector<std::uint8_t> header(8, untouched);
        EXPECT_EQ(FillWriteHeader(header.data(), c.firstLow, c.lastLow, c.kind), c.result);
        EXPECT_EQ(header, c.bytes);
    }
    EXPECT_EQ(FillWriteHeader(nullptr, 0, 1, MemoryFlash), 0);
}

TEST(DfuSuffix, SixteenBytesAtThePositionHighBytesFirst) {
    std::vector<std::uint8_t> buffer(20, 0xAA);
    EXPECT_EQ(FillDfuSuffix(buffer.data(), buffer.data() + 2, 0x2FED, 0x1234), 1);
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{0xAA, 0xAA, 0x00, 0x00, 0x00, 0x00, 0x10,
                                                 0x44, 0x46, 0x55, 0x01, 0x10, 0x12, 0x34,
                                                 0x2F, 0xED, 0xFF, 0xFF, 0xAA, 0xAA}));
    EXPECT_EQ(FillDfuSuffix(nullptr, buffer.data(), 1, 2), 0);
    EXPECT_EQ(FillDfuSuffix(buffer.data(), nullptr, 1, 2), 0);
}

} // namespace
