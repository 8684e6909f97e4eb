#include "command_line.h"

#include "chip_catalogue.h"
#include "texts.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

std::string Folded(const std::string& text) {
    std::string folded;
    for (const char c : text) {
        if (c != ' ' && c != '\t') {
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return folded;
}

bool IsDecimal(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

bool SameName(const std::string& given, const std::string& listed) {
    if (given == listed) {
        return true;
    }
    if (!IsDecimal(given) || !IsDecimal(listed)) {
        return false;
    }
    const auto digits = [](const std::string& text) {
        const std::size_t first = text.find_first_not_of('0');
        return first == std::string::npos ? std::string("0") : text.substr(first);
    };
    return digits(given) == digits(listed);
}

// A decimal number from 1 to `highest`.
std::optional<int> Count(const std::string& text, int highest) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    if (!IsDecimal(text) || failure != std::errc{} || stop != end || value < 1 || value > highest) {
        return std::nullopt;
    }
    return value;
}

// "ru, en".
std::string Listed(const std::vector<std::string_view>& codes) {
    std::string listed;
    for (const std::string_view code : codes) {
        listed += (listed.empty() ? "" : ", ") + std::string(code);
    }
    return listed;
}

struct Command {
    const char* name;
    CliCommand command;
    int operands;
};

constexpr Command commands[] = {
    {"list", CliCommand::List, 0},   {"info", CliCommand::Info, 0},
    {"flash", CliCommand::Flash, 1}, {"eeprom", CliCommand::Eeprom, 1},
    {"read", CliCommand::Read, 2},   {"verify", CliCommand::Verify, 2},
    {"erase", CliCommand::Erase, 0}, {"start", CliCommand::Start, 0},
};

ParsedCommandLine Refused(const std::string& error) {
    return {std::nullopt, error};
}

// The operands of a command: how many it wants, and for read and verify the memory.
std::string TakeOperands(const Command& command, const std::vector<std::string>& operands,
                         CliOptions& options) {
    const std::size_t given = operands.size() - 1;
    const bool takesMemory =
        command.command == CliCommand::Read || command.command == CliCommand::Verify;
    if (takesMemory) {
        if (given < 1 || (operands[1] != "flash" && operands[1] != "eeprom")) {
            return UserText(TextId::CliNeedsMemory, {{"command", command.name}});
        }
        options.eeprom = operands[1] == "eeprom";
    }
    if (given < static_cast<std::size_t>(command.operands)) {
        return UserText(takesMemory ? TextId::CliNeedsFileAfterMemory : TextId::CliNeedsFile,
                        {{"command", command.name}});
    }
    if (given > static_cast<std::size_t>(command.operands)) {
        return UserText(TextId::CliUnexpectedOperand,
                        {{"operand", operands[command.operands + 1]}});
    }
    if (command.operands > 0) {
        options.file = operands.back();
    }
    return "";
}

// The options that do not fit the command.
std::string Conflict(const CliOptions& options, bool noVerify) {
    const bool writes =
        options.command == CliCommand::Flash || options.command == CliCommand::Eeprom;
    if (noVerify && !writes) {
        return UserText(TextId::CliNoVerifyAlone);
    }
    if (options.force && options.command != CliCommand::Flash) {
        return UserText(TextId::CliForceAlone);
    }
    // Every board would write the same file, and only the last one's memory would be left.
    if (options.all && options.command == CliCommand::Read && !FileNamesPlace(options)) {
        return UserText(TextId::CliReadAllNeedsPlace);
    }
    if (options.command == CliCommand::List && (options.all || options.device)) {
        return UserText(TextId::CliListAlone);
    }
    if (options.jobs && !options.all) {
        return UserText(TextId::CliJobsWithoutAll);
    }
    if (options.all && options.device) {
        return UserText(TextId::CliAllOrDevice);
    }
    return "";
}

} // namespace

bool FileNamesPlace(const CliOptions& options) {
    return options.command == CliCommand::Read && options.file.find(PlaceMark) != std::string::npos;
}

std::optional<int> ChipChoiceNamed(const std::string& name) {
    const std::string folded = Folded(name);
    if (folded == "auto") {
        return 0;
    }
    for (int chip = 1; chip <= CHIP_COUNT; ++chip) {
        if (!folded.empty() && Folded(ChipName(chip)) == folded) {
            return chip;
        }
    }
    return std::nullopt;
}

std::optional<BusPlace> BusPlaceNamed(const std::string& text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        return std::nullopt;
    }
    return BusPlace{text.substr(0, colon), text.substr(colon + 1)};
}

bool SamePlace(const BusPlace& place, const std::string& bus, const std::string& device) {
    return SameName(place.bus, bus) && SameName(place.device, device);
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CliOptions options;
    std::vector<std::string> operands;
    bool help = false;
    bool version = false;
    bool noVerify = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
            operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const std::optional<std::string> attached =
            equals == std::string::npos ? std::nullopt
                                        : std::optional<std::string>(argument.substr(equals + 1));
        // The options with a value take it attached ("--chip=x") or as the next argument.
        const auto value = [&]() -> std::optional<std::string> {
            if (attached) {
                return attached;
            }
            if (i + 1 < arguments.size()) {
                return arguments[++i];
            }
            return std::nullopt;
        };
        if (name == "--chip") {
            const std::optional<std::string> text = value();
            if (!text) {
                return Refused(UserText(TextId::CliChipNeedsName));
            }
            const std::optional<int> chip = ChipChoiceNamed(*text);
            if (!chip) {
                return Refused(UserText(TextId::CliUnknownChip, {{"chip", *text}}));
            }
            options.chip = *chip;
        } else if (name == "--device") {
            const std::optional<std::string> text = value();
            const std::optional<BusPlace> place = text ? BusPlaceNamed(*text) : std::nullopt;
            if (!place) {
                return Refused(UserText(TextId::CliDeviceNeedsPlace));
            }
            options.device = place;
        } else if (name == "--language") {
            const std::optional<std::string> text = value();
            const std::vector<std::string_view> codes = LanguageCodes();
            if (!text || std::find(codes.begin(), codes.end(), *text) == codes.end()) {
                return Refused(
                    UserText(TextId::CliLanguageNeedsName, {{"languages", Listed(codes)}}));
            }
            options.language = *text;
        } else if (name == "--wait") {
            options.wait = true;
            options.waitSeconds.reset();
            if (attached) {
                options.waitSeconds = Count(*attached, LongestWaitSeconds);
                if (!options.waitSeconds) {
                    return Refused(UserText(
                        TextId::CliWaitSeconds,
                        {{"longest", std::to_string(LongestWaitSeconds)}, {"given", *attached}}));
                }
            }
        } else if (name == "--jobs") {
            const std::optional<std::string> text = value();
            options.jobs = text ? Count(*text, MostJobs) : std::nullopt;
            if (!options.jobs) {
                return Refused(UserText(TextId::CliJobsCount, {{"most", std::to_string(MostJobs)},
                                                               {"given", text.value_or("")}}));
            }
        } else if (attached &&
                   (name == "--all" || name == "--quiet" || name == "-q" || name == "--verbose" ||
                    name == "-v" || name == "--no-verify" || name == "--force" ||
                    name == "--help" || name == "-h" || name == "--version")) {
            return Refused(UserText(TextId::CliTakesNoValue, {{"option", name}}));
        } else if (name == "--all") {
            options.all = true;
        } else if (name == "--quiet" || name == "-q") {
            options.quiet = true;
        } else if (name == "--verbose" || name == "-v") {
            options.verbose = true;
        } else if (name == "--no-verify") {
            noVerify = true;
        } else if (name == "--force") {
            options.force = true;
        } else if (name == "--help" || name == "-h") {
            help = true;
        } else if (name == "--version") {
            version = true;
        } else {
            return Refused(UserText(TextId::CliUnknownOption, {{"option", argument}}));
        }
    }
    if (help || version) {
        options.command = help ? CliCommand::Help : CliCommand::Version;
        return {options, ""};
    }
    if (operands.empty()) {
        return Refused(UserText(TextId::CliNoCommand));
    }
    const auto command = std::find_if(std::begin(commands), std::end(commands),
                                      [&](const Command& c) { return operands[0] == c.name; });
    if (command == std::end(commands)) {
        return Refused(UserText(TextId::CliUnknownCommand, {{"command", operands[0]}}));
    }
    options.command = command->command;
    if (std::string error = TakeOperands(*command, operands, options); !error.empty()) {
        return Refused(error);
    }
    options.verify = !noVerify;
    if (std::string error = Conflict(options, noVerify); !error.empty()) {
        return Refused(error);
    }
    return {options, ""};
}
