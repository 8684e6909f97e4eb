#include "intel_hex_reader.h"
#include "intel_hex_records.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Counting(std::size_t length, std::uint8_t from) {
    Bytes bytes(length);
    std::iota(bytes.begin(), bytes.end(), from);
    return bytes;
}

constexpr std::uint32_t Avr32Flash = 0x80000000;

struct Accepted {
    const char* what;
    std::string text;
    std::uint32_t flashBase;
    FirmwareImage image;
};

TEST(IntelHexReader, ReadsEveryRecordTypeIntoAddressRanges) {
    const Accepted cases[] = {
        {"one data record",
         HexData(0x0000, {0x0C, 0x94, 0x5C, 0x00}) + HexEnd,
         0,
         {{0, {0x0C, 0x94, 0x5C, 0x00}}}},
        {"records that follow each other make one range",
         HexData(0x0000, Counting(16, 0)) + HexData(0x0010, Counting(16, 16)) + HexEnd,
         0,
         {{0, Counting(32, 0)}}},
        {"a gap makes two ranges",
         HexData(0x0000, {1, 2}) + HexData(0x0100, {3}) + HexEnd,
         0,
         {{0, {1, 2}}, {0x100, {3}}}},
        {"records out of address order",
         HexData(0x0100, {3}) + HexData(0x0002, {5}) + HexData(0, {1, 2}) + HexEnd,
         0,
         {{0, {1, 2, 5}}, {0x100, {3}}}},
        {"lower case digits", ":0300300002337a1e\n:00000001ff\n", 0, {{0x30, {0x02, 0x33, 0x7A}}}},
        {"CR LF line ends",
         ":0300300002337A1E\r\n:00000001FF\r\n",
         0,
         {{0x30, {0x02, 0x33, 0x7A}}}},
        {"no line end after the last record", HexData(0x0000, {7}) + ":00000001FF", 0, {{0, {7}}}},
        {"blank lines between and after records",
         "\n" + HexData(0x0000, {7}) + "\r\n\n" + HexEnd + "\n\r\n\n",
         0,
         {{0, {7}}}},
        {"an empty data record",
         HexData(0x0000, {7}) + HexData(0x0040, {}) + HexEnd,
         0,
         {{0, {7}}}},
        {"extended segment address",
         HexSegment(0x1000) + HexData(0x0010, {9, 8}) + HexEnd,
         0,
         {{0x10010, {9, 8}}}},
        {"a segment record's data wrap within the segment",
         HexSegment(0x1000) + HexData(0xFFFE, {1, 2, 3, 4}) + HexEnd,
         0,
         {{0x10000, {3, 4}}, {0x1FFFE, {1, 2}}}},
        {"extended linear address",
         HexLinear(0x0001) + HexData(0x0020, {9}) + HexLinear(0) + HexData(0, {1}) + HexEnd,
         0,
         {{0, {1}}, {0x10020, {9}}}},
        {"a linear record's data run on into the next 64 KB",
         HexLinear(0x0002) + HexData(0xFFFF, {1, 2}) + HexEnd,
         0,
         {{0x2FFFF, {1, 2}}}},
        {"start addresses are read and left",
         HexRecord(0x03, 0, {0, 0, 0x12, 0x34}) + HexRecord(0x05, 0, {0x80, 0, 0, 0}) +
             HexData(0, {6}) + HexEnd,
         0,
         {{0, {6}}}},
        {"the same bytes given twice",
         HexData(0, {1, 2, 3}) + HexData(1, {2, 3, 4}) + HexEnd,
         0,
         {{0, {1, 2, 3, 4}}}},
        {"AVR32 Flash at its base counts from 0",
         HexLinear(0x8000) + HexData(0x0004, {0xD7, 0x03}) + HexEnd,
         Avr32Flash,
         {{4, {0xD7, 0x03}}}},
        {"below the Flash base an address stands",
         HexData(0x0004, {5}) + HexEnd,
         Avr32Flash,
         {{4, {5}}}},
        {"the last byte below 16 MB",
         HexLinear(0x00FF) + HexData(0xFFFF, {1}) + HexEnd,
         0,
         {{0xFFFFFF, {1}}}},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.what);
        FirmwareImage image;
        HexRefusal refusal;
        ASSERT_TRUE(ReadIntelHex(c.text, c.flashBase, image, refusal)) << RefusalLine(refusal);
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
    const std::string one = HexData(0, {1, 2, 3}); // line 1
    const Refused cases[] = {
        {"bad checksum", one + ":0300300002337A1F\n" + HexEnd, 0,
         "Строка 2: неверная контрольная сумма 1F, должна быть 1E"},
        {"no colon", one + "0300300002337A1E\n" + HexEnd, 0,
         "Строка 2: запись не начинается с двоеточия"},
        {"a letter that is no hex digit", one + ":03003G0002337ABF\n" + HexEnd, 0,
         "Строка 2: знак в позиции 7 не является шестнадцатеричной цифрой"},
        {"a trailing space", one + ":0300300002337A1E \n" + HexEnd, 0,
         "Строка 2: знак в позиции 18 не является шестнадцатеричной цифрой"},
        {"a CR alone inside a line", one + ":03003000\r02337ABF\n" + HexEnd, 0,
         "Строка 2: знак в позиции 10 не является шестнадцатеричной цифрой"},
        {"a colon alone", one + ":\n" + HexEnd, 0, "Строка 2: неверная длина записи"},
        {"an odd number of digits", one + ":0300300002337A1E0\n" + HexEnd, 0,
         "Строка 2: неверная длина записи"},
        {"shorter than a record", one + ":00000001\n" + HexEnd, 0,
         "Строка 2: неверная длина записи"},
        {"byte count too large", one + ":0400300002337A1E\n" + HexEnd, 0,
         "Строка 2: длина 4 не совпадает с числом байтов данных в записи (3)"},
        {"byte count too small", one + ":0200300002337ABF\n" + HexEnd, 0,
         "Строка 2: длина 2 не совпадает с числом байтов данных в записи (3)"},
        {"unknown record type", one + HexRecord(0x06, 0, {}) + HexEnd, 0,
         "Строка 2: неизвестный тип записи 06"},
        {"an end record with data", one + HexRecord(0x01, 0, {0}), 0,
         "Строка 2: в записи типа 01 не должно быть данных"},
        {"a segment record of four bytes", one + HexRecord(0x02, 0, {0, 0, 0, 0}) + HexEnd, 0,
         "Строка 2: в записи типа 02 должно быть 2 байта данных"},
        {"a linear record of one byte", one + HexRecord(0x04, 0, {0}) + HexEnd, 0,
         "Строка 2: в записи типа 04 должно быть 2 байта данных"},
        {"a start record of two bytes", one + HexRecord(0x05, 0, {0, 0}) + HexEnd, 0,
         "Строка 2: в записи типа 05 должно быть 4 байта данных"},
        {"no end record", one + HexData(3, {4}) + "\n\n", 0,
         "Строка 2: файл кончается без записи конца файла"},
        {"a record after the end record", one + HexEnd + "\n" + HexData(3, {4}), 0,
         "Строка 4: запись после записи конца файла"},
        {"the same address with another byte", one + HexData(8, {1}) + HexData(2, {9}) + HexEnd, 0,
         "Строка 3: адрес 2 уже задан в строке 1 другим байтом"},
        {"another byte in a later line that comes first by address",
         HexData(0x10, {1, 2}) + HexData(0x0E, {5, 5, 5}) + HexEnd, 0,
         "Строка 2: адрес 10 уже задан в строке 1 другим байтом"},
        {"16 MB reached", one + HexLinear(0x0100) + HexData(0, {1}) + HexEnd, 0,
         "Строка 3: адрес 1000000 за пределами 16 МБ памяти"},
        {"a record running over 16 MB", HexLinear(0x00FF) + HexData(0xFFFF, {1, 2}) + HexEnd, 0,
         "Строка 2: адрес 1000000 за пределами 16 МБ памяти"},
        {"a linear record wrapping at 4 GB", HexLinear(0xFFFF) + HexData(0xFFFF, {1, 2}) + HexEnd,
         0, "Строка 2: адрес FFFFFFFF за пределами 16 МБ памяти"},
        {"AVR32 Flash beyond 16 MB", HexLinear(0x8100) + HexData(0, {1}) + HexEnd, Avr32Flash,
         "Строка 2: адрес 81000000 за пределами 16 МБ памяти"},
        {"AVR32: 16 MB below the Flash base", HexLinear(0x0100) + HexData(0, {1}) + HexEnd,
         Avr32Flash, "Строка 2: адрес 1000000 за пределами 16 МБ памяти"},
        {"Flash base addresses in a file for a memory without one",
         HexLinear(0x8000) + one + HexEnd, 0, "Строка 2: адрес 80000000 за пределами 16 МБ памяти"},
        {"no data at all", HexLinear(0) + HexEnd, 0, "В файле нет данных"},
        {"blank lines only", "\n\r\n", 0, "Строка 1: файл кончается без записи конца файла"},
        {"text that is no Intel HEX", "Hello, world\n", 0,
         "Строка 1: запись не начинается с двоеточия"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        FirmwareImage image = {{5, {5}}};
        HexRefusal refusal;
        EXPECT_FALSE(ReadIntelHex(c.text, c.flashBase, image, refusal));
        EXPECT_EQ(RefusalLine(refusal), c.line);
        ASSERT_EQ(image.size(), 1u) << "the image is left as it was";
    }
}

} // namespace
