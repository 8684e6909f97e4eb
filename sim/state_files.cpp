#include "state_files.h"

#include "simulated_chips.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

bool WriteWhole(const std::filesystem::path& file, const Bytes& memory) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(memory.data()),
              static_cast<std::streamsize>(memory.size()));
    return static_cast<bool>(out);
}

void Load(const std::filesystem::path& file, Bytes& memory) {
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char*>(memory.data()), static_cast<std::streamsize>(memory.size()));
}

// Only the changed bytes are written, so a long write costs no more than its blocks.
void WriteThrough(const std::filesystem::path& file, const Bytes& memory, std::size_t offset,
                  std::size_t length) {
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    if (out) {
        out.seekp(static_cast<std::streamoff>(offset));
        out.write(reinterpret_cast<const char*>(memory.data() + offset),
                  static_cast<std::streamsize>(length));
    }
    if (!out && !WriteWhole(file, memory)) {
        std::fprintf(stderr, "tarvik simulator: cannot write %s\n", file.string().c_str());
    }
}

int ProcessId() {
#ifdef _WIN32
    return _getpid();
#else
    return getpid();
#endif
}

// Two drop-ins in one program (libusb0.dll and libusb-1.0.dll on Windows) write one log: the
// first of the process begins it, the other appends to it; the same drop-in set up again begins
// a new one. The mark names the process and the drop-in (by the address of this function), so
// that a program this one starts, which inherits it, begins a log of its own.
bool BeginsTheLog() {
    constexpr const char* Mark = "TARVIK_SIM_LOG_BEGUN_BY";
    const std::string process = std::to_string(ProcessId()) + " ";
    const std::string self =
        process + std::to_string(reinterpret_cast<std::uintptr_t>(&BeginsTheLog));
    const char* marked = std::getenv(Mark);
    if (marked != nullptr && std::string(marked).starts_with(process) && self != marked) {
        return false;
    }
#ifdef _WIN32
    _putenv_s(Mark, self.c_str());
#else
    setenv(Mark, self.c_str(), 1);
#endif
    return true;
}

} // namespace

std::filesystem::path MemoryFile(const std::filesystem::path& dir, int position, int chip,
                                 MemoryKind kind) {
    const SimulatedChip* simulated = SimulatedChipOf(chip);
    std::string name;
    for (const char c : std::string(simulated != nullptr ? simulated->name : "????")) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += c;
        } else if (name.empty() || name.back() != '_') {
            name += '_';
        }
    }
    return dir / (std::to_string(position) + "-" + name +
                  (kind == MemoryEeprom ? "-eeprom.bin" : "-flash.bin"));
}

bool KeepMemories(const std::filesystem::path& dir, int position, Bootloader& chip,
                  std::string& error) {
    for (const MemoryKind kind : {MemoryFlash, MemoryEeprom}) {
        const std::filesystem::path file = MemoryFile(dir, position, chip.chip, kind);
        Load(file, MemoryOf(chip, kind));
        if (!WriteWhole(file, MemoryOf(chip, kind))) {
            error = "cannot write " + file.string();
            return false;
        }
    }
    chip.memoryChanged = [dir, position, &chip](MemoryKind kind, std::size_t offset,
                                                std::size_t length) {
        WriteThrough(MemoryFile(dir, position, chip.chip, kind), MemoryOf(chip, kind), offset,
                     length);
    };
    return true;
}

bool LogCallsTo(const std::filesystem::path& file, std::string& error) {
    if (BeginsTheLog()) {
        std::ofstream(file, std::ios::trunc);
    }
    // Appending, each line at the end of what either drop-in has written.
    auto log = std::make_shared<std::ofstream>(file, std::ios::app);
    if (!*log) {
        error = "cannot write " + file.string();
        return false;
    }
    ObserveCalls([log](const BusCall& call) {
        *log << FormatCall(call) << '\n';
        log->flush(); // whole lines even when the program is killed
    });
    return true;
}

} // namespace sim
