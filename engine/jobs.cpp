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

// The identification, when the bootloader gave it.
std::optional<ChipInfo> LogIdentification(DfuDevice* device) {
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
    return identified ? std::optional<ChipInfo>(info) : std::nullopt;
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
    return kind == JobWriteFlash || kind == JobReadFlash || kind == JobVerifyFlash ? MemoryFlash
                                                                                   : MemoryEeprom;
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
// address in the memory; `left` is what a stop leaves in the chip.
JobOutcome VerifyMemory(DfuDevice* device, const FirmwareImage& image, MemoryKind memory,
                        ChipLeft left) {
    if (JobOutputStopAsked()) {
        return LogStop(left);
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
        return StoppedInRange() ? LogStop(left) : LogErrorLine();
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

ChipFamily FamilyOf(DfuDevice* device) {
    return ChipFamilyOf(DfuDeviceChip(device));
}

// The file's image where the job puts it; nothing, with the lines that say why, when the file
// cannot be used. A raw image of Flash starts at the application's first address for the
// terminal, where it belongs on AVR32 (as objcopy -O binary gives an application linked there).
std::optional<FirmwareImage> LoadImage(DfuDevice* device, const JobRequest& request,
                                       const MemoryMap& map) {
    const MemoryKind memory = MemoryOf(request.kind);
    std::string refusal;
    std::optional<FirmwareImage> image =
        LoadFirmwareImage(request.path, FlashBaseOf(FamilyOf(device), memory), refusal);
    if (!image) {
        AddLogLine(UserText(TextId::JobFileUnreadable), JobLine::Failure);
        if (!refusal.empty()) {
            AddLogLine(refusal, JobLine::Failure); // where and why the file is refused
        }
        return std::nullopt;
    }
    if (request.fitToChip && memory == MemoryFlash && !IsIntelHexName(request.path)) {
        for (ImageRange& range : *image) {
            range.first += map.applicationFirst;
        }
    }
    return image;
}

// The image's first and last address inside [first, end), when it has any there.
std::optional<std::pair<std::uint32_t, std::uint32_t>>
PartWithin(const FirmwareImage& image, std::uint32_t first, std::uint32_t end) {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> part;
    for (const ImageRange& range : image) {
        const std::uint32_t from = std::max(range.first, first);
        const std::uint32_t to = std::min(range.End(), end);
        if (from < to) {
            part = std::pair(part ? part->first : from, to - 1);
        }
    }
    return part;
}

// The terminal's check before anything is erased or written: the image fits the part's memory
// and, unless it may, stays out of the bootloader's own area of Flash (its addresses as the file
// gives them). False, with the line that says why, otherwise.
bool FitsChip(DfuDevice* device, const FirmwareImage& image, const MemoryMap& map,
              MemoryKind memory, bool intoBootloader) {
    const std::uint32_t needed = ImageEnd(image);
    const std::uint32_t held = MemoryBytes(map, memory);
    if (needed > held) {
        AddLogLine(UserText(TextId::JobImageTooLarge, {{"memory", MemoryName(memory)},
                                                       {"needed", std::to_string(needed)},
                                                       {"held", std::to_string(held)}}),
                   JobLine::Failure);
        return false;
    }
    if (memory != MemoryFlash || intoBootloader) {
        return true;
    }
    const std::uint32_t base = FlashBaseOf(FamilyOf(device), memory);
    const std::pair<std::uint32_t, std::uint32_t> bootAreas[] = {
        {0, map.applicationFirst}, {map.applicationEnd, map.flashBytes}};
    for (const auto& [first, end] : bootAreas) {
        if (const auto part = PartWithin(image, first, end)) {
            AddLogLine(UserText(TextId::JobIntoBootloader,
                                {{"area", ShortHex(base + first) + "-" + ShortHex(base + end - 1)},
                                 {"addresses", ShortHex(base + part->first) + "-" +
                                                   ShortHex(base + part->second)}}),
                       JobLine::Failure);
            return false;
        }
    }
    return true;
}

JobOutcome WriteMemory(DfuDevice* device, const JobRequest& request, const MemoryMap& map) {
    // The path is remembered once a chip answered, whatever becomes of the write.
    JobOutputPathTaken(request.path);
    const MemoryKind memory = MemoryOf(request.kind);
    std::optional<FirmwareImage> image = LoadImage(device, request, map);
    if (!image) {
        return JobOutcome::FileProblem;
    }
    if (request.fitToChip && !FitsChip(device, *image, map, memory, request.force)) {
        return JobOutcome::FileProblem;
    }
    FitToMemory(*image, FamilyOf(device), memory);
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
    AppendLine(UserText(TextId::JobWriteBegin, {{"memory", MemoryName(memory)}}));
    if (!WriteRanges(device, *image, memory)) {
        return StoppedInRange() ? LogStop(partly) : LogErrorLine();
    }
    AppendLine(UserText(TextId::JobWritten));
    if (request.verify == 0) {
        return JobOutcome::Done;
    }
    return VerifyMemory(device, *image, memory, ChipLeft::Unverified);
}

// The chip against the file, only the file's own bytes: nothing is erased or written. Reading
// harms nothing, so the bootloader's area is compared too when the file holds it.
JobOutcome VerifyFile(DfuDevice* device, const JobRequest& request, const MemoryMap& map) {
    const MemoryKind memory = MemoryOf(request.kind);
    const std::optional<FirmwareImage> image = LoadImage(device, request, map);
    if (!image) {
        return JobOutcome::FileProblem;
    }
    if (!FitsChip(device, *image, map, memory, true)) {
        return JobOutcome::FileProblem;
    }
    return VerifyMemory(device, *image, memory, ChipLeft::Unchanged);
}

JobOutcome FileNotWritten(const std::string& path, FileReplacing why) {
    AddLogLine(UserText(TextId::JobFileUnwritable, {{"path", path}}), JobLine::Failure);
    if (why == FileReplacing::ForeignLink) {
        AddLogLine(UserText(TextId::JobForeignLink), JobLine::Failure);
    }
    return JobOutcome::FileProblem;
}

// The application's part of the memory into the file: Intel HEX when its name says so,
// otherwise raw from the application's first address.
JobOutcome ReadMemory(DfuDevice* device, const JobRequest& request, const MemoryMap& map) {
    const MemoryKind memory = MemoryOf(request.kind);
    const std::uint32_t first = memory == MemoryFlash ? map.applicationFirst : 0;
    const std::uint32_t end = memory == MemoryFlash ? map.applicationEnd : map.eepromBytes;
    if (end <= first) {
        AddLogLine(UserText(TextId::JobNoMemory, {{"memory", MemoryName(memory)}}),
                   JobLine::Failure);
        return JobOutcome::BootloaderFailure;
    }
    // The file is checked before the chip is read, so that a long read is not lost at its end.
    if (const FileReplacing destination = CheckFileReplacing(request.path);
        destination != FileReplacing::Possible) {
        return FileNotWritten(request.path, destination);
    }
    AppendLine(UserText(TextId::JobReadBegin, {{"memory", MemoryName(memory)}}));
    const auto length = static_cast<std::int32_t>(end - first);
    std::vector<std::uint8_t> content(end - first);
    if (DfuReadMemoryPart(device, content.data(), length, static_cast<std::int32_t>(first), memory,
                          DfuPass{0, length}) == 0) {
        return StoppedInRange() ? LogStop(ChipLeft::Unchanged) : LogErrorLine();
    }
    // The addresses of a HEX file are those the toolchains and the firmware file use.
    const std::string text =
        IsIntelHexName(request.path)
            ? IntelHexText(content, FlashBaseOf(FamilyOf(device), memory) + first)
            : std::string(content.begin(), content.end());
    if (!WriteFileReplacing(request.path, text)) {
        return FileNotWritten(request.path, FileReplacing::Refused);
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

// The jobs that take a firmware file.
bool TakesFirmware(JobKind kind) {
    return kind == JobWriteFlash || kind == JobWriteEeprom || kind == JobVerifyFlash ||
           kind == JobVerifyEeprom;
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
    // Asked first: the question clears the last error, which a failed identification leaves
    // for its line below.
    const ChipIndex chip = DfuDeviceChip(device.get());
    const std::optional<ChipInfo> info = LogIdentification(device.get());
    const bool identified = info.has_value();
    const MemoryMap map = ChipMemoryMap(chip, identified ? info->signature : nullptr);
    if (request.kind != JobIdentify && JobOutputStopAsked()) {
        return LogStop(ChipLeft::Unchanged);
    }
    switch (request.kind) {
    case JobStartCode:
        return StartApplication(device.get());
    case JobWriteFlash:
    case JobWriteEeprom:
        return WriteMemory(device.get(), request, map);
    case JobVerifyFlash:
    case JobVerifyEeprom:
        return VerifyFile(device.get(), request, map);
    case JobReadFlash:
    case JobReadEeprom:
        return ReadMemory(device.get(), request, map);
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
    if (TakesFirmware(request.kind) && !IsNonEmptyFile(request.path)) {
        JobOutputMessage(UserText(TextId::JobNoFile));
        return JobOutcome::FileProblem;
    }
    const JobOutcome outcome = RunOnDevice(request);
    // What was done during the last transfers and the close of the connection is caught up
    // with too, so nothing done during a job acts after it.
    JobOutputDrain();
    return outcome;
}
