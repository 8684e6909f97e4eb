#include "jobs.h"

#include "chip_catalogue.h"
#include "dfu.h"
#include "files.h"
#include "firmware_file.h"
#include "job_output.h"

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

std::string ErrorLine() {
    return "ОШИБКА - " + DfuErrorText(DfuGetLastError());
}

JobOutcome LogErrorLine() {
    AppendLine(ErrorLine(), JobLine::Failure);
    return JobOutcome::BootloaderFailure;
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

void LogIdentification(DfuDevice* device) {
    ChipInfo info{};
    if (DfuReadChipInfo(device, &info) != 0) {
        AddLogLine("");
        AddLogLine("Микроконтроллер - " + ChipName(info.chipIndex));
        AddLogLine("Версия загрузчика - 1." + VersionDigits(info.bootloaderVersion));
        AddLogLine("Boot ID - " + TwoHex(info.bootId1) + " " + TwoHex(info.bootId2));
        AddLogLine("Сигнатура - " + TwoHex(info.signature[0]) + " " + TwoHex(info.signature[1]) +
                   " " + TwoHex(info.signature[2]) + " " + TwoHex(info.signature[3]));
        AddLogLine("");
    }
    JobOutputDrain();
}

JobOutcome StartApplication(DfuDevice* device) {
    if (DfuStartApplication(device, 0) == 0) {
        return LogErrorLine();
    }
    AddLogLine("Программа успешно запущена");
    return JobOutcome::Done;
}

JobOutcome EraseChip(DfuDevice* device) {
    if (DfuEraseChip(device) < 0) {
        AppendLine("Ошистка памяти ОШИБКА - " + DfuErrorText(DfuGetLastError()), JobLine::Failure);
        return JobOutcome::BootloaderFailure;
    }
    AppendLine("Память успешно очищена");
    return JobOutcome::Done;
}

MemoryKind MemoryOf(JobKind kind) {
    return kind == JobWriteFlash ? MemoryFlash : MemoryEeprom;
}

std::string MemoryName(MemoryKind memory) {
    return memory == MemoryFlash ? "Flash" : "EEPROM";
}

// Reads the memory back and reports the first byte that differs from the image.
JobOutcome VerifyMemory(DfuDevice* device, const std::vector<std::uint8_t>& image,
                        MemoryKind kind) {
    AppendLine("Начало проверки");
    std::vector<std::uint8_t> readBack;
    try {
        readBack.resize(image.size());
    } catch (const std::bad_alloc&) {
        return JobOutcome::BootloaderFailure; // nothing more to say than the line above
    }
    if (DfuReadMemory(device, readBack.data(), static_cast<std::int32_t>(readBack.size()), kind) ==
        0) {
        return LogErrorLine();
    }
    const auto [chipByte, imageByte] =
        std::mismatch(readBack.begin(), readBack.end(), image.begin());
    if (chipByte == readBack.end()) {
        AppendLine("Успешная проверка данных");
        return JobOutcome::Done;
    }
    const auto offset = static_cast<unsigned>(chipByte - readBack.begin());
    AppendLine("Несовпадение данных по адресу " + ShortHex(offset), JobLine::Failure);
    AppendLine("В микроконтроллере " + ShortHex(*chipByte) + "  в буфере " + ShortHex(*imageByte),
               JobLine::Failure);
    return JobOutcome::Mismatch;
}

JobOutcome WriteMemory(DfuDevice* device, const JobRequest& request) {
    // The path is remembered once a chip answered, whatever becomes of the write.
    JobOutputPathTaken(request.path);
    const MemoryKind memory = MemoryOf(request.kind);
    const std::string memoryName = MemoryName(memory);

    const std::optional<std::vector<std::uint8_t>> image = LoadFirmwareFile(request.path);
    if (!image) {
        AddLogLine("Не удалось прочитать файл прошивки", JobLine::Failure);
        return JobOutcome::FileProblem;
    }
    if (request.kind == JobWriteFlash) {
        if (const JobOutcome erased = EraseChip(device); erased != JobOutcome::Done) {
            return erased;
        }
    }
    AppendLine("Начало прошивки " + memoryName);
    if (DfuWriteMemory(device, image->data(), static_cast<std::int32_t>(image->size()), memory) ==
        0) {
        return LogErrorLine();
    }
    AppendLine("Прошивка успешно завершна");
    if (request.verify == 0) {
        return JobOutcome::Done;
    }
    return VerifyMemory(device, *image, memory);
}

// From the open to the close of the connection.
JobOutcome RunOnDevice(const JobRequest& request) {
    const Connection device(DfuOpenChip(request.chip));
    if (!device) {
        const bool missing = DfuGetLastError() == DfuErrorChipNotFound;
        LogErrorLine();
        return missing ? JobOutcome::NotFound : JobOutcome::BootloaderFailure;
    }
    DfuSetProgressCallback(device.get(), JobOutputProgress);
    AppendLine("Связь с загрузчиком установлена");
    LogIdentification(device.get());
    switch (request.kind) {
    case JobStartCode:
        return StartApplication(device.get());
    case JobWriteFlash:
    case JobWriteEeprom:
        return WriteMemory(device.get(), request);
    }
    return JobOutcome::Done;
}

} // namespace

JobOutcome PerformJob(const JobRequest& request) {
    JobOutputBegin();
    if (request.kind != JobStartCode && !IsNonEmptyFile(request.path)) {
        JobOutputMessage("Файл не выбран!");
        return JobOutcome::FileProblem;
    }
    const JobOutcome outcome = RunOnDevice(request);
    // What was done during the last transfers and the close of the connection is caught up
    // with too, so nothing done during a job acts after it.
    JobOutputDrain();
    return outcome;
}
