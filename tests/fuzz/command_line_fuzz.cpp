// tarvik-cli's command line on any arguments (the bytes split at NUL): it must take every input
// without a fault and either understand it within its ranges or say why not.
#include "chip_catalogue.h"
#include "command_line.h"
#include "split_at_nul.h"
#include "texts.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> arguments = SplitAtNul(data, size);
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (!parsed.options) {
        if (parsed.error.empty()) {
            std::abort(); // a refusal always says why
        }
        return 0;
    }
    const CliOptions& options = *parsed.options;
    const std::vector<std::string_view> languages = LanguageCodes();
    if (!options.language.empty() &&
        std::find(languages.begin(), languages.end(), options.language) == languages.end()) {
        std::abort(); // --language takes only a language with a table
    }
    const bool takesFile = options.command == CliCommand::Flash ||
                           options.command == CliCommand::Eeprom ||
                           options.command == CliCommand::Read;
    if (options.chip < 0 || options.chip > CHIP_COUNT || (!takesFile && !options.file.empty()) ||
        (options.waitSeconds &&
         (*options.waitSeconds < 1 || *options.waitSeconds > LongestWaitSeconds)) ||
        (options.device && (options.device->bus.empty() || options.device->device.empty())) ||
        // --help and --version end before the options are held against each other.
        (options.all && options.device && options.command != CliCommand::Help &&
         options.command != CliCommand::Version)) {
        std::abort();
    }
    return 0;
}
