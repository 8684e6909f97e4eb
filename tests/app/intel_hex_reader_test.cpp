/*
 * Checks ReadIntelHex against tables of HEX texts built in memory. Small builders turn an address
 * and some bytes into a record with a correct checksum, and the cases join such records into whole
 * files; lines the builders cannot produce are spelled out. The first test compares the resulting
 * address ranges, the second compares the refusal text and checks that the caller's image keeps
 * its number of ranges. Both loops tag a failure with the case's description, and a failed ASSERT
 * ends the whole test, so the cases after it do not run.
 */
#include "intel_hex_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// One record with its checksum, as a toolchain writes it.
std::string Record(std::uint8_t type, std::uint16_t address, const Bytes& data) {
    // The header is byte count, address high byte, address low byte and type. The count is cut to
    // eight bits, so the data must stay at 255 bytes or fewer for the record to be well formed.
    Bytes bytes = {static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
                   static_cast<std::uint8_t>(address), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    const unsigned sum = std::accumulate(bytes.begin(), bytes.end(), 0u);
    // The checksum makes the bytes of the record add up to 0 modulo 256. For type 0 at 0x0030 with
    // 02 33 7A the sum is E2, and 0x100 - E2 gives 1E. When the low byte of the sum is 0, the cast
    // turns 0x100 into 00.
    bytes.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
    std::string text = ":";
    for (const std::uint8_t byte : bytes) {
        // Room for two digits and the terminating null; a byte has no value that needs a third
        // digit.
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
    }
    return text + "\n";
}

std::string Data(std::uint16_t address, const Bytes& data) {
    return Record(0x00, address, data);
}
// The bytes 00 00 00 01 add up to 1, hence the checksum FF. Record(0x01, 0, {}) gives the same
// text.
const std::string End = ":00000001FF\n";
// The data is a paragraph number, high byte first, in units of 16 bytes: after Segment(0x1000) a
// record at 0x0010 lands at 0x1000 * 16 + 0x10 = 0x10010.
std::string Segment(std::uint16_t paragraph) {
    return Record(
        0x02, 0, {static_cast<std::uint8_t>(paragraph >> 8), static_cast<std::uint8_t>(paragraph)});
}
// Gives the upper 16 bits of the addresses that follow, until the next such record: after
// Linear(0x0001) a record at 0x0020 lands at 0x10020, and Linear(0) goes back to the lowest 64 KB.
std::string Linear(std::uint16_t upper) {
    return Record(0x04, 0,
                  {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
}

// The values run upwards and wrap after 255. Counting(16, 0) followed by Counting(16, 16) equals
// Counting(32, 0), so a case can show that two records were joined without loss.
Bytes Counting(std::size_t length, std::uint8_t from) {
    Bytes bytes(length);
    std::iota(bytes.begin(), bytes.end(), from);
    return bytes;
}

// Given as the Flash base, it is taken off addresses that reach it: 0x80000004 becomes 4. A lower
// address such as 4 is kept as it is.
constexpr std::uint32_t Avr32Flash = 0x80000000;

struct Accepted {
    const char* what;
    std::string text;
    std::uint32_t flashBase;
    // Expected ranges in ascending address order, whatever the order of the records, with
    // neighbouring bytes merged into one range.
    FirmwareImage image;
};

TEST(IntelHexReader, ReadsEveryRecordTypeIntoAddressRanges) {
    // The two wrap cases differ by addressing mode. After Segment(0x1000), four bytes at 0xFFFE
    // fill 0x1FFFE and 0x1FFFF and then return to 0x10000, which gives two ranges. After
    // Linear(0x0002), two bytes at 0xFFFF go on from 0x2FFFF to 0x30000 and stay one range.
    const Accepted cases[] = {
        {"one data record",
         Data(0x0000, {0x0C, 0x94, 0x5C, 0x00}) + End,
         0,
         {{0, {0x0C, 0x94, 0x5C, 0x00}}}},
        {"records that follow each other make one range",
         Data(0x0000, Counting(16, 0)) + Data(0x0010, Counting(16, 16)) + End,
         0,
         {{0, Counting(32, 0)}}},
        {"a gap makes two ranges",
         Data(0x0000, {1, 2}) + Data(0x0100, {3}) + End,
         0,
         {{0, {1, 2}}, {0x100, {3}}}},
        {"records out of address order",
         Data(0x0100, {3}) + Data(0x0002, {5}) + Data(0, {1, 2}) + End,
         0,
         {{0, {1, 2, 5}}, {0x100, {3}}}},
        {"lower case digits", ":0300300002337a1e\n:00000001ff\n", 0, {{0x30, {0x02, 0x33, 0x7A}}}},
        {"CR LF line ends",
         ":0300300002337A1E\r\n:00000001FF\r\n",
         0,
         {{0x30, {0x02, 0x33, 0x7A}}}},
        {"no line end after the last record", Data(0x0000, {7}) + ":00000001FF", 0, {{0, {7}}}},
        {"blank lines between and after records",
         "\n" + Data(0x0000, {7}) + "\r\n\n" + End + "\n\r\n\n",
         0,
         {{0, {7}}}},
        {"an empty data record", Data(0x0000, {7}) + Data(0x0040, {}) + End, 0, {{0, {7}}}},
        {"extended segment address",
         Segment(0x1000) + Data(0x0010, {9, 8}) + End,
         0,
         {{0x10010, {9, 8}}}},
        {"a segment record's data wrap within the segment",
         Segment(0x1000) + Data(0xFFFE, {1, 2, 3, 4}) + End,
         0,
         {{0x10000, {3, 4}}, {0x1FFFE, {1, 2}}}},
        {"extended linear address",
         Linear(0x0001) + Data(0x0020, {9}) + Linear(0) + Data(0, {1}) + End,
         0,
         {{0, {1}}, {0x10020, {9}}}},
        {"a linear record's data run on into the next 64 KB",
         Linear(0x0002) + Data(0xFFFF, {1, 2}) + End,
         0,
         {{0x2FFFF, {1, 2}}}},
        {"start addresses are read and left",
         Record(0x03, 0, {0, 0, 0x12, 0x34}) + Record(0x05, 0, {0x80, 0, 0, 0}) + Data(0, {6}) +
             End,
         0,
         {{0, {6}}}},
        {"the same bytes given twice",
         Data(0, {1, 2, 3}) + Data(1, {2, 3, 4}) + End,
         0,
         {{0, {1, 2, 3, 4}}}},
        {"AVR32 Flash at its base counts from 0",
         Linear(0x8000) + Data(0x0004, {0xD7, 0x03}) + End,
         Avr32Flash,
         {{4, {0xD7, 0x03}}}},
        {"below the Flash base an address stands", Data(0x0004, {5}) + End, Avr32Flash, {{4, {5}}}},
        {"the last byte below 16 MB",
         Linear(0x00FF) + Data(0xFFFF, {1}) + End,
         0,
         {{0xFFFFFF, {1}}}},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.what);
        FirmwareImage image;
        HexRefusal refusal;
        ASSERT_TRUE(ReadIntelHex(c.text, c.flashBase, image, refusal)) << RefusalLine(refusal);
        // Fatal, because the loop below uses the size of `image` to index the expected ranges.
        ASSERT_EQ(image.size(), c.image.size());
        for (std::size_t i = 0; i < image.size(); ++i) {
            EXPECT_EQ(image[i].first, c.image[i].first) << "range " << i;
            EXPECT_EQ(image[i].bytes, c.image[i].bytes) << "range " << i;
        }
    }
}

struct Refused {
    const char* what;
    std::string text;
    std::uint32_t flashBase;
    std::string line; // as the job logs it
};

TEST(IntelHexReader, RefusesAMalformedFileNamingTheLineAndWhy) {
    // Fills addresses 0 to 2, so a later record with 9 at address 2 clashes with the 3 given here.
    const std::string one = Data(0, {1, 2, 3}); // line 1
    // Positions count from 1 and include the colon, so the G in :03003G is at 7. Blank lines count
    // as lines, yet a missing end record is reported at the last record's line. The two wrong byte
    // counts also carry a checksum that does not fit, so their expected text requires the length
    // to be checked first.
    const Refused cases[] = {
        {"bad checksum", one + ":0300300002337A1F\n" + End, 0,
         "Строка 2: неверная контрольная сумма 1F, должна быть 1E"},
        {"no colon", one + "0300300002337A1E\n" + End, 0,
         "Строка 2: запись не начинается с двоеточия"},
        {"a letter that is no hex digit", one + ":03003G0002337ABF\n" + End, 0,
         "Строка 2: знак в позиции 7 не является шестнадцатеричной цифрой"},
        {"a trailing space", one + ":0300300002337A1E \n" + End, 0,
         "Строка 2: знак в позиции 18 не является шестнадцатеричной цифрой"},
        {"a CR alone inside a line", one + ":03003000\r02337ABF\n" + End, 0,
         "Строка 2: знак в позиции 10 не является шестнадцатеричной цифрой"},
        {"a colon alone", one + ":\n" + End, 0, "Строка 2: неверная длина записи"},
        {"an odd number of digits", one + ":0300300002337A1E0\n" + End, 0,
         "Строка 2: неверная длина записи"},
        {"shorter than a record", one + ":00000001\n" + End, 0, "Строка 2: неверная длина записи"},
        {"byte count too large", one + ":0400300002337A1E\n" + End, 0,
         "Строка 2: длина 4 не совпадает с числом байтов данных в записи (3)"},
        {"byte count too small", one + ":0200300002337ABF\n" + End, 0,
         "Строка 2: длина 2 не совпадает с числом байтов данных в записи (3)"},
        {"unknown record type", one + Record(0x06, 0, {}) + End, 0,
         "Строка 2: неизвестный тип записи 06"},
        {"an end record with data", one + Record(0x01, 0, {0}), 0,
         "Строка 2: в записи типа 01 не должно быть данных"},
        {"a segment record of four bytes", one + Record(0x02, 0, {0, 0, 0, 0}) + End, 0,
         "Строка 2: в записи типа 02 должно быть 2 байта данных"},
        {"a linear record of one byte", one + Record(0x04, 0, {0}) + End, 0,
         "Строка 2: в записи типа 04 должно быть 2 байта данных"},
        {"a start record of two bytes", one + Record(0x05, 0, {0, 0}) + End, 0,
         "Строка 2: в записи типа 05 должно быть 4 байта данных"},
        {"no end record", one + Data(3, {4}) + "\n\n", 0,
         "Строка 2: файл кончается без записи конца файла"},
        {"a record after the end record", one + End + "\n" + Data(3, {4}), 0,
         "Строка 4: запись после записи конца файла"},
        {"the same address with another byte", one + Data(8, {1}) + Data(2, {9}) + End, 0,
         "Строка 3: адрес 2 уже задан в строке 1 другим байтом"},
        {"another byte in a later line that comes first by address",
         Data(0x10, {1, 2}) + Data(0x0E, {5, 5, 5}) + End, 0,
         "Строка 2: адрес 10 уже задан в строке 1 другим байтом"},
        {"16 MB reached", one + Linear(0x0100) + Data(0, {1}) + End, 0,
         "Строка 3: адрес 1000000 за пределами 16 МБ памяти"},
        {"a record running over 16 MB", Linear(0x00FF) + Data(0xFFFF, {1, 2}) + End, 0,
         "Строка 2: адрес 1000000 за пределами 16 МБ памяти"},
        {"a linear record wrapping at 4 GB", Linear(0xFFFF) + Data(0xFFFF, {1, 2}) + End, 0,
         "Строка 2: адрес FFFFFFFF за пределами 16 МБ памяти"},
        {"AVR32 Flash beyond 16 MB", Linear(0x8100) + Data(0, {1}) + End, Avr32Flash,
         "Строка 2: адрес 81000000 за пределами 16 МБ памяти"},
        {"AVR32: 16 MB below the Flash base", Linear(0x0100) + Data(0, {1}) + End, Avr32Flash,
         "Строка 2: адрес 1000000 за пределами 16 МБ памяти"},
        {"Flash base addresses in a file for a memory without one", Linear(0x8000) + one + End, 0,
         "Строка 2: адрес 80000000 за пределами 16 МБ памяти"},
        {"no data at all", Linear(0) + End, 0, "В файле нет данных"},
        {"blank lines only", "\n\r\n", 0, "Строка 1: файл кончается без записи конца файла"},
        {"text that is no Intel HEX", "Hello, world\n", 0,
         "Строка 1: запись не начинается с двоеточия"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts with one range, so a reader that cleared the image or added to it before refusing
        // would change the count checked below.
        FirmwareImage image = {{5, {5}}};
        HexRefusal refusal;
        EXPECT_FALSE(ReadIntelHex(c.text, c.flashBase, image, refusal));
        EXPECT_EQ(RefusalLine(refusal), c.line);
        ASSERT_EQ(image.size(), 1u) << "the image is left as it was";
    }
}

} // namespace
