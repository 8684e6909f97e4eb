// What tarvik-cli was asked to do, read from its arguments.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class CliCommand { List, Info, Flash, Eeprom, Read, Verify, Erase, Start, Help, Version };

// A bootloader by where the USB library lists it: the bus and the device names, as `list`
// shows them (on Linux the numbers lsusb shows, as "001:004").
struct BusPlace {
    std::string bus;
    std::string device;
};

// What a file name of `read` holds where each board's place goes, for --all.
inline constexpr const char* PlaceMark = "%p";

// The longest limit --wait=SECONDS takes: a day.
inline constexpr int LongestWaitSeconds = 24 * 60 * 60;
// The most boards --jobs=N lets --all program at once.
inline constexpr int MostJobs = 1000;

struct CliOptions {
    CliCommand command = CliCommand::Help;
    int chip = 0;        // ChipIndex: 0 any supported bootloader, 1..39 a catalogue row
    bool eeprom = false; // read, verify: EEPROM instead of Flash
    std::string file;    // flash, eeprom, read, verify; for read "%p" stands for the place
    bool verify = true;  // flash, eeprom
    bool force = false;  // flash: into the bootloader's own area all the same
    std::optional<BusPlace> device;
    bool wait = false;
    std::optional<int> waitSeconds; // none: wait without a limit
    bool all = false;
    std::optional<int> jobs; // --all: at most this many boards at once; none: all of them
    bool quiet = false;
    bool verbose = false; // list: also the USB library of each bootloader
    std::string language; // --language: a code of LanguageCodes(); empty: as chosen at start
};

// True for a read whose FILE holds PlaceMark.
bool FileNamesPlace(const CliOptions& options);

struct ParsedCommandLine {
    std::optional<CliOptions> options; // none: a usage error, told by `error`
    std::string error;
};

// The arguments after the program's name. Options may stand before or after the command and
// its operands; "--" ends the options.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The catalogue row named `name`, letter case and blanks not counted ("atmega32u4",
// "AT32UCL3/L4"); 0 for "auto"; nothing for any other name.
std::optional<int> ChipChoiceNamed(const std::string& name);

// `BUS:DEVICE` with both parts non-empty; nothing otherwise.
std::optional<BusPlace> BusPlaceNamed(const std::string& text);

// True when `place` names the bus and device: the same text, or the same number when both
// sides are decimal numbers ("1:4" names "001:004").
bool SamePlace(const BusPlace& place, const std::string& bus, const std::string& device);
