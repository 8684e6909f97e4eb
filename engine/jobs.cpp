#include "jobs.h"

#include "chip_catalogue.h"
#include "dfu.h"
#include "files.h"
#include "firmware_file.h"
#include "intel_hex_writer.h"
#include "job_output.h"
#include "texts.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

// The connection is closed when the job ends, on whichever path it ends.
struct DeviceCloser {
    void operator()(DfuDevice* device) const { DfuCloseDevice(device); }
};
using Connection = std::unique_ptr<DfuDevice, DeviceCloser>;

// A line without its own drain, for the places where one drain follows several lines or the
// job's closing drain follows the line.
void AddLogLine(const std::string& text, JobLine kind = JobLine::Step) {
    JobOutputLine(text, kind);
}

void AppendLine(const std::string& text, JobLine kind = JobLine::Step) {
    JobOutputLine(text, kind);
    JobOutputDrain();
}

std::string LastErrorText() {
    return DfuErrorText(DfuGetLastError());
}

std::string ErrorLine() {
    return UserText(TextId::JobError, {{"error", LastErrorText()}});
}

JobOutcome LogErrorLine() {
    AppendLine(ErrorLine(), JobLine::Failure);
    return JobOutcome::BootloaderFailure;
}

// What a job stopped half-way leaves in the chip, for its last line.
enum class ChipLeft { Unchanged, FlashPartlyWritten, EepromPartlyWritten, Unverified };

TextId StopLineOf(ChipLeft left) {
    switch (left) {
    case ChipLeft::FlashPartlyWritten:
        return TextId::JobStoppedFlashPartlyWritten;
    case ChipLeft::EepromPartlyWritten:
        return TextId::JobStoppedEepromPartlyWritten;
    case ChipLeft::Unverified:
        return TextId::JobStoppedUnverified;
    case ChipLeft::Unchanged:
        break;
    }
    return TextId::JobStoppedUnchanged;
}

JobOutcome LogStop(ChipLeft left) {
    AppendLine(UserText(StopLineOf(left)), JobLine::Failure);
    return JobOutcome::Stopped;
}

// The library's answer to a range asked to stop: a failure that leaves no error code.
bool StoppedInRange() {
    return DfuGetLastError() == DfuErrorNone && JobOutputStopAsked();
}

int StopAsked() {
    return JobOutputStopAsked() ? 1 : 0;
}

std::string TwoHex(std::uint8_t value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

std::string ShortHex(unsigned value) {
    char text[9];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// Two decimal digits: 5 is shown as 05, and of 123 only 12 is kept.
std::string VersionDigits(std::uint8_t value) {
    const std::string digits = std::to_string(value);
    return digits.size() == 1 ? "0" + digits : digits.substr(0, 2);
}

bool LogIdentification(DfuDevice* device) {
    ChipInfo info{};
    const bool identified = DfuReadChipInfo(device, &info) != 0;
    if (identified) {
        AddLogLine("");
        AddLogLine(UserText(TextId::JobChip, {{"chip", ChipName(info.chipIndex)}}));
        AddLogLine(UserText(TextId::JobBootloaderVersion,
                            {{"version", VersionDigits(info.bootloaderVersion)}}));
        AddLogLine(UserText(TextId::JobBootId,
                            {{"bootId", TwoHex(info.bootId1) + " " + TwoHex(info.bootId2)}}));
        AddLogLine(UserText(
            TextId::JobSignature,
            {{"signature", TwoHex(info.signature[0]) + " " + TwoHex(info.signature[1]) + " " +
                               TwoHex(info.signature[2]) + " " + TwoHex(info.signature[3])}}));
        AddLogLine("");
    }
    JobOutputDrain();
    return identified;
}

JobOutcome StartApplication(DfuDevice* device) {
    if (DfuStartApplication(device, 0) == 0) {
        return LogErrorLine();
    }
    AddLogLine(UserText(TextId::JobStarted));
    return JobOutcome::Done;
}

JobOutcome EraseChip(DfuDevice* device) {
    if (DfuEraseChip(device) < 0) {
        AppendLine(UserText(TextId::JobEraseFailed, {{"error", LastErrorText()}}),
                   JobLine::Failure);
        return JobOutcome::BootloaderFailure;
    }
    AppendLine(UserText(TextId::JobErased));
    return JobOutcome::Done;
}

MemoryKind MemoryOf(JobKind kind) {
    return kind == JobWriteFlash || kind == JobReadFlash ? MemoryFlash : MemoryEeprom;
}

std::string MemoryName(MemoryKind memory) {
    return UserText(memory == MemoryFlash ? TextId::MemoryFlash : TextId::MemoryEeprom);
}

// Where the file's addresses put the memory: the AVR32 toolchains write Flash at the parts'
// Flash base, everything else is taken as it stands.
constexpr std::uint32_t Avr32FlashBase = 0x80000000;

std::uint32_t FlashBaseOf(ChipFamily family, MemoryKind memory) {
    return memory == MemoryFlash && family == FamilyAvr32 ? Avr32FlashBase : 0;
}

// Flash is erased before it is written, so filling it with erased bytes changes nothing: close
// ranges go as one, and on the AVR8 chips in whole words from a page, as bootloaders that
// program words and pages need. EEPROM is not erased: only the file's own bytes are written.
void FitToMemory(FirmwareImage& image, ChipFamily family, MemoryKind memory) {
    if (memory != MemoryFlash) {
        return;
    }
    JoinCloseRanges(image);
    if (family == FamilyAvr8) {
        WidenToWordPages(image);
    }
}

std::int32_t LengthOf(const ImageRange& range) {
    return static_cast<std::int32_t>(range.bytes.size());
}

// One pass over the ranges, the write or the read-back: the bar runs once over all of them.
template <typename Transfer> bool EveryRange(const FirmwareImage& image, Transfer transfer) {
    const auto total = static_cast<std::int32_t>(ImageBytes(image));
    std::int32_t done = 0;
    for (const ImageRange& range : image) {
        if (!transfer(range, DfuPass{done, total})) {
            return false;
        }
        done += LengthOf(range);
    }
    return true;
}

std::int32_t FirstOf(const ImageRange& range) {
    return static_cast<std::int32_t>(range.first);
}

bool WriteRanges(DfuDevice* device, const FirmwareImage& image, MemoryKind memory) {
    return EveryRange(image, [&](const ImageRange& range, DfuPass pass) {
        return DfuWriteMemoryPart(device, range.bytes.data(), LengthOf(range), FirstOf(range),
                                  memory, pass) != 0;
    });
}

// Reads the written ranges back and reports the first byte that differs from the image, by its
// address in the memory.
JobOutcome VerifyMemory(DfuDevice* device, const FirmwareImage& image, MemoryKind memory) {
    if (JobOutputStopAsked()) {
        return LogStop(ChipLeft::Unverified);
    }
    AppendLine(UserText(TextId::JobVerifyBegin));
    std::vector<std::uint8_t> readBack;
    try {
        readBack.resize(ImageBytes(image));
    } catch (const std::bad_alloc&) {
        return JobOutcome::BootloaderFailure; // nothing more to say than the line above
    }
    const bool read = EveryRange(image, [&](const ImageRange& range, DfuPass pass) {
        return DfuReadMemoryPart(device, readBack.data() + pass.done, LengthOf(range),
                                 FirstOf(range), memory, pass) != 0;
    });
    if (!read) {
        return StoppedInRange() ? LogStop(ChipLeft::Unverified) : LogErrorLine();
    }
    auto chipBytes = readBack.begin();
    for (const ImageRange& range : image) {
        const auto [imageByte, chipByte] =
            std::mismatch(range.bytes.begin(), range.bytes.end(), chipBytes);
        if (imageByte != range.bytes.end()) {
            const auto address =
                static_cast<unsigned>(range.first + (imageByte - range.bytes.begin()));
            AppendLine(UserText(TextId::JobMismatchAddress, {{"address", ShortHex(address)}}),
                       JobLine::Failure);
            AppendLine(UserText(TextId::JobMismatchBytes, {{"chipByte", ShortHex(*chipByte)},
                                                           {"imageByte", ShortHex(*imageByte)}}),
                       JobLine::Failure);
            return JobOutcome::Mismatch;
        }
        chipBytes += static_cast<std::ptrdiff_t>(range.bytes.size());
    }
    AppendLine(UserText(TextId::JobVerified));
    return JobOutcome::Done;
}

// The address after the image's last byte: how much of the memory it needs.
std::uint32_t ImageEnd(const FirmwareImage& image) {
    return image.empty() ? 0 : image.back().End();
}

// The chip's memory of `kind` as the catalogue states it.
std::uint32_t MemoryBytes(DfuDevice* device, MemoryKind kind) {
    return ChipMemoryBytes(DfuDeviceChip(device), kind);
}

ChipFamily FamilyOf(DfuDevice* device) {
    return ChipFamilyOf(DfuDeviceChip(device));
}

JobOutcome WriteMemory(DfuDevice* device, const JobRequest& request) {
    // The path is remembered once a chip answered, whatever becomes of the write.
    JobOutputPathTaken(request.path);
    const MemoryKind memory = MemoryOf(request.kind);
    const std::string memoryName = MemoryName(memory);
    const ChipFamily family = FamilyOf(device);

    std::string refusal;
    std::optional<FirmwareImage> image =
        LoadFirmwareImage(request.path, FlashBaseOf(family, memory), refusal);
    if (!image) {
        AddLogLine(UserText(TextId::JobFileUnreadable), JobLine::Failure);
        if (!refusal.empty()) {
            AddLogLine(refusal, JobLine::Failure); // where the Intel HEX file is wrong, and why
        }
        return JobOutcome::FileProblem;
    }
    if (request.fitToChip) {
        const std::uint32_t needed = ImageEnd(*image);
        const std::uint32_t held = MemoryBytes(device, memory);
        if (needed > held) {
            AddLogLine(UserText(TextId::JobImageTooLarge, {{"memory", memoryName},
                                                           {"needed", std::to_string(needed)},
                                                           {"held", std::to_string(held)}}),
                       JobLine::Failure);
            return JobOutcome::FileProblem;
        }
    }
    FitToMemory(*image, family, memory);
    if (JobOutputStopAsked()) {
        return LogStop(ChipLeft::Unchanged);
    }
    const ChipLeft partly =
        memory == MemoryFlash ? ChipLeft::FlashPartlyWritten : ChipLeft::EepromPartlyWritten;
    if (request.kind == JobWriteFlash) {
        if (const JobOutcome erased = EraseChip(device); erased != JobOutcome::Done) {
            return erased;
        }
        if (JobOutputStopAsked()) {
            return LogStop(partly);
        }
    }
    AppendLine(UserText(TextId::JobWriteBegin, {{"memory", memoryName}}));
    if (!WriteRanges(device, *image, memory)) {
        return StoppedInRange() ? LogStop(partly) : LogErrorLine();
    }
    AppendLine(UserText(TextId::JobWritten));
    if (request.verify == 0) {
        return JobOutcome::Done;
    }
    return VerifyMemory(device, *image, memory);
}

// The whole memory into the file: Intel HEX when its name says so, otherwise raw.
JobOutcome ReadMemory(DfuDevice* device, const JobRequest& request) {
    const MemoryKind memory = MemoryOf(request.kind);
    const std::uint32_t bytes = MemoryBytes(device, memory);
    if (bytes == 0) {
        AddLogLine(UserText(TextId::JobNoMemory, {{"memory", MemoryName(memory)}}),
                   JobLine::Failure);
        return JobOutcome::BootloaderFailure;
    }
    AppendLine(UserText(TextId::JobReadBegin, {{"memory", MemoryName(memory)}}));
    std::vector<std::uint8_t> content(bytes);
    if (DfuReadMemory(device, content.data(), static_cast<std::int32_t>(bytes), memory) == 0) {
        return StoppedInRange() ? LogStop(ChipLeft::Unchanged) : LogErrorLine();
    }
    // The addresses of a HEX file are those the toolchains and the firmware file use.
    const std::string text = IsIntelHexName(request.path)
                                 ? IntelHexText(content, FlashBaseOf(FamilyOf(device), memory))
                                 : std::string(content.begin(), content.end());
    if (!WriteFileReplacing(request.path, text)) {
        AddLogLine(UserText(TextId::JobFileUnwritable, {{"path", request.path}}), JobLine::Failure);
        return JobOutcome::FileProblem;
    }
    AddLogLine(UserText(TextId::JobRead));
    return JobOutcome::Done;
}

DfuDevice* Open(const JobRequest& request) {
    if (!request.bus.empty() || !request.device.empty()) {
        return request.asListed ? DfuOpenListedChipAt(request.chip, request.bus, request.device)
                                : DfuOpenChipAt(request.chip, request.bus, request.device);
    }
    return DfuOpenChip(request.chip);
}

bool WritesFirmware(JobKind kind) {
    return kind == JobWriteFlash || kind == JobWriteEeprom;
}

// From the open to the close of the connection.
JobOutcome RunOnDevice(const JobRequest& request) {
    const Connection device(Open(request));
    if (!device) {
        const bool missing = DfuGetLastError() == DfuErrorChipNotFound;
        LogErrorLine();
        return missing ? JobOutcome::NotFound : JobOutcome::BootloaderFailure;
    }
    DfuSetProgressCallback(device.get(), JobOutputProgress);
    DfuSetStopCallback(device.get(), StopAsked);
    AppendLine(UserText(TextId::JobConnected));
    const bool identified = LogIdentification(device.get());
    if (request.kind != JobIdentify && JobOutputStopAsked()) {
        return LogStop(ChipLeft::Unchanged);
    }
    switch (request.kind) {
    case JobStartCode:
        return StartApplication(device.get());
    case JobWriteFlash:
    case JobWriteEeprom:
        return WriteMemory(device.get(), request);
    case JobReadFlash:
    case JobReadEeprom:
        return ReadMemory(device.get(), request);
    case JobErase:
        return EraseChip(device.get());
    case JobIdentify:
        break;
    }
    if (!identified) {
        // A bootloader that refuses an identification byte leaves no error code to show.
        if (DfuGetLastError() == DfuErrorNone) {
            AppendLine(UserText(TextId::JobIdentificationRefused), JobLine::Failure);
            return JobOutcome::BootloaderFailure;
        }
        return LogErrorLine();
    }
    return JobOutcome::Done;
}

} // namespace

JobOutcome PerformJob(const JobRequest& request) {
    JobOutputBegin();
    if (WritesFirmware(request.kind) && !IsNonEmptyFile(request.path)) {
        JobOutputMessage(UserText(TextId::JobNoFile));
        return JobOutcome::FileProblem;
    }
    const JobOutcome outcome = RunOnDevice(request);
    // What was done during the last transfers and the close of the connection is caught up
    // with too, so nothing done during a job acts after it.
    JobOutputDrain();
    return outcome;
}
