#include "command_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// The options as one line, so that a table row shows everything that was understood.
std::string Summary(const CliOptions& o) {
    static const char* const names[] = {"list",   "info",  "flash", "eeprom", "read",
                                        "verify", "erase", "start", "help",   "version"};
    std::string text = names[static_cast<int>(o.command)];
    text += " chip=" + std::to_string(o.chip);
    if (o.command == CliCommand::Read || o.command == CliCommand::Verify) {
        text += o.eeprom ? " eeprom" : " flash";
    }
    if (!o.file.empty()) {
        text += " file=" + o.file;
    }
    if (!o.verify) {
        text += " no-verify";
    }
    if (o.device) {
        text += " device=" + o.device->bus + "/" + o.device->device;
    }
    if (o.wait) {
        text += " wait=" + (o.waitSeconds ? std::to_string(*o.waitSeconds) : std::string("ever"));
    }
    if (o.all) {
        text += " all";
    }
    if (o.jobs) {
        text += " jobs=" + std::to_string(*o.jobs);
    }
    if (o.quiet) {
        text += " quiet";
    }
    if (o.verbose) {
        text += " verbose";
    }
    if (o.force) {
        text += " force";
    }
    return text;
}

struct Accepted {
    const char* arguments;
    const char* understood;
};

TEST(CommandLine, UnderstandsEachCommandAndOption) {
    const Accepted cases[] = {
        {"list", "list chip=0"},
        {"info", "info chip=0"},
        {"erase", "erase chip=0"},
        {"start", "start chip=0"},
        {"flash app.hex", "flash chip=0 file=app.hex"},
        {"eeprom data.epp", "eeprom chip=0 file=data.epp"},
        {"read flash out.bin", "read chip=0 flash file=out.bin"},
        {"read eeprom out.hex", "read chip=0 eeprom file=out.hex"},
        {"verify flash app.hex", "verify chip=0 flash file=app.hex"},
        {"verify eeprom data.epp --all", "verify chip=0 eeprom file=data.epp all"},
        {"flash --force app.hex", "flash chip=0 file=app.hex force"},
        // With --all each board reads into a file of its own, by its place.
        {"read flash --all backup-%p.bin", "read chip=0 flash file=backup-%p.bin all"},
        {"read flash %p/flash.hex --all", "read chip=0 flash file=%p/flash.hex all"},
        {"read flash %p.bin", "read chip=0 flash file=%p.bin"},
        // The chip by its catalogue name in any case, blanks not counted; auto; either form.
        {"flash --chip atmega32u4 a.bin", "flash chip=8 file=a.bin"},
        {"flash --chip=ATMEGA32U4 a.bin", "flash chip=8 file=a.bin"},
        {"info --chip at32ucl3/l4", "info chip=33"},
        {"info --chip=AT90USB647", "info chip=4"},
        {"info --chip ATmega32U4 --chip Auto", "info chip=0"},
        {"flash a.bin --no-verify", "flash chip=0 file=a.bin no-verify"},
        {"eeprom --no-verify a.epp", "eeprom chip=0 file=a.epp no-verify"},
        {"start --device 001:004", "start chip=0 device=001/004"},
        {"start --device=bus-0:\\\\.\\libusb0-0001",
         "start chip=0 device=bus-0/\\\\.\\libusb0-0001"},
        {"flash --wait a.bin", "flash chip=0 file=a.bin wait=ever"},
        {"flash --wait=30 a.bin", "flash chip=0 file=a.bin wait=30"},
        {"flash --wait=30 --wait a.bin", "flash chip=0 file=a.bin wait=ever"},
        {"list --wait=5 --chip atxmega128a1u", "list chip=32 wait=5"},
        {"flash --all --chip atmega16u2 a.bin", "flash chip=10 file=a.bin all"},
        {"flash --all --jobs 4 a.bin", "flash chip=0 file=a.bin all jobs=4"},
        {"erase --jobs=1000 --all", "erase chip=0 all jobs=1000"},
        {"erase -q", "erase chip=0 quiet"},
        {"erase --quiet", "erase chip=0 quiet"},
        {"list -v", "list chip=0 verbose"},
        {"--verbose list", "list chip=0 verbose"},
        // After "--" everything is an operand, also what looks like an option.
        {"flash -- --odd-name.bin", "flash chip=0 file=--odd-name.bin"},
        {"read flash -", "read chip=0 flash file=-"},
        // --help and --version win over anything else on the line, mistakes included.
        {"--help", "help chip=0"},
        {"-h flash", "help chip=0"},
        {"flash --help", "help chip=0"},
        {"bogus --help", "help chip=0"},
        {"--version", "version chip=0"},
        {"--version list", "version chip=0"},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ParsedCommandLine parsed = ParseCommandLine(Words(c.arguments));
        ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
        EXPECT_EQ(Summary(*parsed.options), c.understood);
        EXPECT_EQ(parsed.error, "");
    }
}

struct Refused {
    const char* arguments;
    const char* error;
};

TEST(CommandLine, RefusesWhatItCannotDoWithOneLine) {
    const Refused cases[] = {
        {"", "no command given"},
        {"--quiet", "no command given"},
        {"program a.bin", "unknown command: program"},
        {"FLASH a.bin", "unknown command: FLASH"},
        {"flash", "flash needs a FILE"},
        {"eeprom", "eeprom needs a FILE"},
        {"flash a.bin b.bin", "unexpected operand: b.bin"},
        {"list extra", "unexpected operand: extra"},
        {"read", "read needs the memory, flash or eeprom, and a FILE"},
        {"read out.bin", "read needs the memory, flash or eeprom, and a FILE"},
        {"read Flash out.bin", "read needs the memory, flash or eeprom, and a FILE"},
        {"read flash", "read needs a FILE after the memory"},
        {"read eeprom a b", "unexpected operand: b"},
        {"info --chip", "--chip needs a chip name or auto"},
        {"info --chip atmega32", "unknown chip: atmega32"},
        {"info --chip=", "unknown chip: "},
        {"info --chip ????", "unknown chip: ????"},
        {"info --device", "--device needs BUS:DEVICE as list shows it"},
        {"info --device 004", "--device needs BUS:DEVICE as list shows it"},
        {"info --device :004", "--device needs BUS:DEVICE as list shows it"},
        {"info --device 001:", "--device needs BUS:DEVICE as list shows it"},
        {"info --wait=0", "--wait takes whole seconds from 1 to 86400: 0"},
        {"info --wait=-3", "--wait takes whole seconds from 1 to 86400: -3"},
        {"info --wait=2.5", "--wait takes whole seconds from 1 to 86400: 2.5"},
        {"info --wait=", "--wait takes whole seconds from 1 to 86400: "},
        {"info --wait=86401", "--wait takes whole seconds from 1 to 86400: 86401"},
        {"info --wait=99999999999", "--wait takes whole seconds from 1 to 86400: 99999999999"},
        {"info --all --jobs=0", "--jobs takes a number of boards from 1 to 1000: 0"},
        {"info --all --jobs 1001", "--jobs takes a number of boards from 1 to 1000: 1001"},
        {"info --all --jobs", "--jobs takes a number of boards from 1 to 1000: "},
        {"info --all --jobs=two", "--jobs takes a number of boards from 1 to 1000: two"},
        {"info --jobs 2", "--jobs goes only with --all"},
        {"info --all=1", "--all takes no value"},
        {"info --quiet=yes", "--quiet takes no value"},
        {"list --verbose=1", "--verbose takes no value"},
        {"info -q=yes", "-q takes no value"},
        {"info -h=1", "-h takes no value"},
        {"flash --no-verify=1 a.bin", "--no-verify takes no value"},
        {"info --frobnicate", "unknown option: --frobnicate"},
        {"info -x", "unknown option: -x"},
        {"info --no-verify", "--no-verify goes only with flash and eeprom"},
        {"read flash out.bin --no-verify", "--no-verify goes only with flash and eeprom"},
        {"list --all", "list shows every bootloader; --all and --device do not go with it"},
        {"list --device 1:2", "list shows every bootloader; --all and --device do not go with it"},
        {"erase --all --device 1:2", "--all and --device exclude each other"},
        {"verify", "verify needs the memory, flash or eeprom, and a FILE"},
        {"verify app.hex", "verify needs the memory, flash or eeprom, and a FILE"},
        {"verify flash", "verify needs a FILE after the memory"},
        {"verify flash a.hex --no-verify", "--no-verify goes only with flash and eeprom"},
        {"eeprom --force a.epp", "--force goes only with flash"},
        {"verify flash a.hex --force", "--force goes only with flash"},
        {"flash --force=1 a.hex", "--force takes no value"},
        {"read flash backup.bin --all",
         "read with --all needs %p in the FILE name, which each board's place replaces "
         "(backup-%p.bin gives backup-001-004.bin)"},
        {"--all read eeprom backup-%P.hex",
         "read with --all needs %p in the FILE name, which each board's place replaces "
         "(backup-%p.bin gives backup-001-004.bin)"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ParsedCommandLine parsed = ParseCommandLine(Words(c.arguments));
        EXPECT_FALSE(parsed.options.has_value());
        EXPECT_EQ(parsed.error, c.error);
    }
}

TEST(CommandLine, TakesAnEmptyArgumentAsAnOperand) {
    const ParsedCommandLine parsed = ParseCommandLine({"flash", ""});
    ASSERT_TRUE(parsed.options.has_value());
    EXPECT_EQ(parsed.options->file, "");
}

TEST(CommandLine, NamesAPlaceByTextOrByNumber) {
    struct Case {
        const char* given;
        const char* bus;
        const char* device;
        bool same;
    };
    const Case cases[] = {
        {"001:004", "001", "004", true},  {"1:4", "001", "004", true},
        {"01:0004", "001", "004", true},  {"1:5", "001", "004", false},
        {"2:4", "001", "004", false},     {"0:0", "000", "000", true},
        {"bus-0:x", "bus-0", "x", true},  {"bus-0:x", "bus-1", "x", false},
        {"BUS-0:x", "bus-0", "x", false}, {"1:4", "1", "04x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const std::optional<BusPlace> place = BusPlaceNamed(c.given);
        ASSERT_TRUE(place.has_value());
        EXPECT_EQ(SamePlace(*place, c.bus, c.device), c.same);
    }
}

} // namespace
