#include "chip_options.h"

#include "dfu_requests.h"

#include <charconv>
#include <optional>

namespace sim {
namespace {

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string::npos;
         at = text.find(separator, start)) {
        parts.push_back(Trimmed(text.substr(start, at - start)));
        start = at + 1;
    }
    parts.push_back(Trimmed(text.substr(start)));
    return parts;
}

// A whole decimal number from `low` to `high`.
std::optional<int> Number(const std::string& text, int low, int high) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    if (text.empty() || failure != std::errc{} || stop != end || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

constexpr int Large = 1 << 30;

// "library=libusb-0.1": only that library may open the chip's device.
std::optional<ReachedBy> Library(const std::string& name) {
    if (name == "libusb-0.1") {
        return ReachedBy::Libusb0;
    }
    if (name == "libusb-1.0") {
        return ReachedBy::Libusb1;
    }
    return std::nullopt;
}

std::optional<std::uint8_t> StartState(const std::string& name) {
    if (name == "appIDLE") {
        return appIDLE;
    }
    if (name == "dfuIDLE") {
        return dfuIDLE;
    }
    if (name == "dfuERROR") {
        return dfuERROR;
    }
    return std::nullopt;
}

// "status=N/S/T": the Nth status request answered with bStatus S in bState T.
std::optional<Fault> ChosenStatus(const std::string& value) {
    const std::vector<std::string> parts = Split(value, '/');
    if (parts.size() != 3) {
        return std::nullopt;
    }
    const auto nth = Number(parts[0], 1, Large);
    const auto bStatus = Number(parts[1], 0, 255);
    const auto bState = Number(parts[2], 0, 255);
    if (!nth || !bStatus || !bState) {
        return std::nullopt;
    }
    return Fault{FaultKind::Status,
                 DFU_GETSTATUS,
                 *nth,
                 1,
                 static_cast<std::uint8_t>(*bStatus),
                 static_cast<std::uint8_t>(*bState)};
}

// One option of a chip of the series; false when it is not understood.
bool ApplyOption(const std::string& option, ChipSeries series, BootloaderOptions& options) {
    const auto equals = option.find('=');
    const std::string name = Trimmed(option.substr(0, equals));
    const bool hasValue = equals != std::string::npos;
    const std::string value = hasValue ? Trimmed(option.substr(equals + 1)) : "";
    if (!hasValue) {
        if (name == "protected") {
            options.protectedReads = true;
        } else if (name == "erase-refused") {
            options.eraseRefused = true;
        } else if (name == "no-access") {
            options.openRefused = true;
        } else if (name == "secured") {
            options.secured = true;
        } else if (name == "word-pages") {
            options.wordPages = true;
        } else if (name == "pointer-defect" && series == ChipSeries::Avr32) {
            options.infoPointerDefect = true;
        } else if (name == "bootprot" && series == ChipSeries::Avr32) {
            options.bootProtected = true;
        } else if (name == "boot-area" && series == ChipSeries::Avr8) {
            options.avr8BootArea = true;
        } else {
            return false;
        }
        return true;
    }
    if (name == "erase-busy") {
        const auto polls = value == "forever" ? std::optional<int>(-1) : Number(value, 0, Large);
        options.eraseBusyPolls = polls.value_or(0);
        return polls.has_value();
    }
    if (name == "block-error") {
        const auto block = Number(value, 1, Large);
        options.errorAtWriteBlock = block.value_or(0);
        return block.has_value();
    }
    if (name == "start") {
        const auto state = StartState(value);
        options.startState = state.value_or(dfuIDLE);
        return state.has_value();
    }
    if (name == "library") {
        const auto library = Library(value);
        options.reachedBy = library.value_or(ReachedBy::Both);
        return library.has_value();
    }
    if (name == "status") {
        const auto fault = ChosenStatus(value);
        if (fault) {
            options.faults.push_back(*fault);
        }
        return fault.has_value();
    }
    const auto nth = Number(value, 1, Large);
    if (!nth) {
        return false;
    }
    if (name == "mute-status") {
        options.faults.push_back({FaultKind::Timeout, DFU_GETSTATUS, *nth, Forever});
        return true;
    }
    const std::vector<std::pair<std::string, FaultKind>> transferFaults = {
        {"stall", FaultKind::Stall},
        {"timeout", FaultKind::Timeout},
        {"short", FaultKind::Short},
        {"disconnect", FaultKind::Disconnect}};
    for (const auto& [faultName, kind] : transferFaults) {
        if (name == faultName) {
            options.faults.push_back({kind, AnyRequest, *nth, 1});
            return true;
        }
    }
    return false;
}

} // namespace

bool ParseChipList(const std::string& text, std::vector<ChipEntry>& chips, std::string& error) {
    chips.clear();
    if (Trimmed(text).empty()) {
        return true;
    }
    for (const std::string& entry : Split(text, ',')) {
        const std::vector<std::string> parts = Split(entry, ':');
        ChipEntry chip;
        chip.chip = ChipNamed(parts[0]);
        if (chip.chip == 0) {
            error = "no such chip: \"" + parts[0] + "\"";
            chips.clear();
            return false;
        }
        for (std::size_t i = 1; i < parts.size(); ++i) {
            if (!ApplyOption(parts[i], SimulatedChipOf(chip.chip)->series, chip.options)) {
                error = "option not understood for " + parts[0] + ": \"" + parts[i] + "\"";
                chips.clear();
                return false;
            }
        }
        chips.push_back(std::move(chip));
    }
    return true;
}

} // namespace sim
