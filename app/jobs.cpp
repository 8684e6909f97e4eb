#include "jobs.h"

#include "chip_catalogue.h"
#include "controls.h"
#include "dfu.h"
#include "files.h"
#include "firmware_file.h"
#include "gui.h"
#include "path_history.h"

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

// The events that piled up while the job blocked the loop: taking them lets the window
// repaint, and dropping them keeps clicks made during a job from doing anything.
void DrainPendingEvents() {
    while (GuiTakePendingEvent()) {
    }
}

// A line without its own drain, for the places where one drain follows several lines or the
// job's closing drain follows the line.
void AddLogLine(const std::string& text) {
    GuiAddItem(LogList, text);
}

void LogErrorLine() {
    AppendLogLine(LogList, "ОШИБКА - " + DfuErrorText(DfuGetLastError()));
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
    DrainPendingEvents();
}

void StartApplication(DfuDevice* device) {
    if (DfuStartApplication(device, 0) != 0) {
        AddLogLine("Программа успешно запущена");
    } else {
        LogErrorLine();
    }
}

// Reads the memory back and reports the first byte that differs from the image.
void VerifyMemory(DfuDevice* device, const std::vector<std::uint8_t>& image, MemoryKind kind) {
    AppendLogLine(LogList, "Начало проверки");
    std::vector<std::uint8_t> readBack;
    try {
        readBack.resize(image.size());
    } catch (const std::bad_alloc&) {
        return; // nothing more to say than the line above
    }
    if (DfuReadMemory(device, readBack.data(), static_cast<std::int32_t>(readBack.size()), kind) ==
        0) {
        LogErrorLine();
        return;
    }
    const auto [chipByte, imageByte] =
        std::mismatch(readBack.begin(), readBack.end(), image.begin());
    if (chipByte == readBack.end()) {
        AppendLogLine(LogList, "Успешная проверка данных");
        return;
    }
    const auto offset = static_cast<unsigned>(chipByte - readBack.begin());
    AppendLogLine(LogList, "Несовпадение данных по адресу " + ShortHex(offset));
    AppendLogLine(LogList, "В микроконтроллере " + ShortHex(*chipByte) + "  в буфере " +
                               ShortHex(*imageByte));
}

void WriteMemory(DfuDevice* device, JobKind kind, int verify, const std::string& path) {
    // The path is remembered once a chip answered, whatever becomes of the write.
    AddPathToHistory(path);
    const MemoryKind memory = kind == JobWriteFlash ? MemoryFlash : MemoryEeprom;
    const std::string memoryName = kind == JobWriteFlash ? "Flash" : "EEPROM";

    const std::optional<std::vector<std::uint8_t>> image = LoadFirmwareFile(path);
    if (!image) {
        AddLogLine("Не удалось прочитать файл прошивки");
        return;
    }
    if (kind == JobWriteFlash) {
        if (DfuEraseChip(device) < 0) {
            AppendLogLine(LogList, "Ошистка памяти ОШИБКА - " + DfuErrorText(DfuGetLastError()));
            return;
        }
        AppendLogLine(LogList, "Память успешно очищена");
    }
    AppendLogLine(LogList, "Начало прошивки " + memoryName);
    if (DfuWriteMemory(device, image->data(), static_cast<std::int32_t>(image->size()), memory) ==
        0) {
        LogErrorLine();
        return;
    }
    AppendLogLine(LogList, "Прошивка успешно завершна");
    if (verify != 0) {
        VerifyMemory(device, *image, memory);
    }
}

// From the open to the close of the connection.
void RunOnDevice(JobKind kind, int verify, const std::string& path) {
    const Connection device(DfuOpenChip(GuiGetState(ChipCombo)));
    if (!device) {
        LogErrorLine();
        return;
    }
    DfuSetProgressCallback(device.get(), ShowProgress);
    AppendLogLine(LogList, "Связь с загрузчиком установлена");
    LogIdentification(device.get());
    if (kind == JobStartCode) {
        StartApplication(device.get());
    } else {
        WriteMemory(device.get(), kind, verify, path);
    }
}

} // namespace

void RunJob(JobKind kind, int verify, const std::string& path) {
    GuiClearItems(LogList);
    GuiSetState(ProgressBar, 0);
    if (kind != JobStartCode && !IsNonEmptyFile(path)) {
        GuiMessageBox(AppTitle, "Файл не выбран!");
        return;
    }
    RunOnDevice(kind, verify, path);
    // Whatever was clicked during the last transfers and the close of the connection goes too,
    // so nothing done during a job acts after it.
    DrainPendingEvents();
}

void AppendLogLine(int list, const std::string& text) {
    GuiAddItem(list, text);
    DrainPendingEvents();
}

void ShowProgress(int percent) {
    // Each change repaints the bar at once, so an unchanged value is not set again: a long
    // write then costs at most one repaint per percent.
    if (GuiGetState(ProgressBar) != percent) {
        GuiSetState(ProgressBar, percent);
    }
}
