#include "dfu_library_internal.h"
#include "usb_library.h"
#include "usb_transport.h"

#include <cmath>
#include <iterator>

namespace {

int libraryInitialised = 0;
// Per thread, so that jobs on several connections at once keep their errors apart; a program
// with one thread sees one last error, as before.
thread_local DfuError lastError = DfuErrorNone;

const char* const errorTexts[] = {
    "",
    "Библиотека не инициализирована.",
    "Неподдерживаемый тип микроконтроллра.",
    "Внутреняя ошибка программы.",
    "Не найден выбранный микроконтроллер.",
    "Ошибка установки связи с USB устройством (загрузчиком).",
    "Ошибка конфигурации или интерфейса USB.",
    "Загрузчик не ответил на запрос.",
    "Некорректный параметр функции.",
    "Выход по таймауту.",
    "Ошибка при отправке данных загрузчику.",
    "Ошибка при получении данных от загрузчика.",
    "Некорректный файл.",
    "Не удалось открыть файл.",
    "Несовпадение данных, например при проверке записанной прошивки в МК.",
    "Ошибка функции статуса.",
    "Память защищена.",
};
static_assert(std::size(errorTexts) == DfuErrorLast + 1, "one text per code");

} // namespace

int DfuInitLibrary() {
    if (!UsbLibraryLoad()) {
        return 0;
    }
    UsbInit();
    libraryInitialised = 1;
    return 1;
}

DfuError DfuGetLastError() {
    return lastError;
}

void DfuSetLastError(DfuError code) {
    lastError = code;
}

std::string DfuErrorText(int code) {
    if (code <= DfuErrorNone || code > DfuErrorLast) {
        return "";
    }
    return errorTexts[code];
}

bool DfuPrologue() {
    if (libraryInitialised != 1) {
        lastError = DfuErrorNotInitialised;
        return false;
    }
    lastError = DfuErrorNone;
    return true;
}

int DfuSetProgressCallback(DfuDevice* device, ProgressCallback callback) {
    if (!DfuPrologue()) {
        return 0;
    }
    if (device == nullptr) {
        DfuSetLastError(DfuErrorBadParameter);
        return 0;
    }
    device->progressCallback = callback;
    return 1;
}

int DfuSetStopCallback(DfuDevice* device, StopCallback callback) {
    if (!DfuPrologue()) {
        return 0;
    }
    if (device == nullptr) {
        DfuSetLastError(DfuErrorBadParameter);
        return 0;
    }
    device->stopCallback = callback;
    return 1;
}

bool DfuStopAsked(const DfuDevice* device) {
    return device != nullptr && device->stopCallback != nullptr && device->stopCallback() != 0;
}

ChipIndex DfuDeviceChip(const DfuDevice* device) {
    if (!DfuPrologue()) {
        return 0;
    }
    if (device == nullptr) {
        DfuSetLastError(DfuErrorBadParameter);
        return 0;
    }
    return device->chipIndex;
}

void DfuReportProgress(DfuDevice* device, int done, int total) {
    if (device == nullptr || device->progressCallback == nullptr || total < 0) {
        return;
    }
    int percent;
    if (done <= 0) {
        percent = 0;
    } else if (done >= total) {
        percent = 100;
    } else {
        // The default rounding mode sends a half to the even neighbour: 1 of 8 gives 12.
        percent = static_cast<int>(std::lrint(100.0 / (static_cast<double>(total) / done)));
    }
    device->progressCallback(percent);
}

int DfuCloseDevice(DfuDevice* device) {
    if (!DfuPrologue()) {
        return 0;
    }
    if (device == nullptr || device->usbHandle == nullptr) {
        DfuSetLastError(DfuErrorBadParameter);
        return 0;
    }
    UsbReleaseAndClose(device);
    device->usbHandle = nullptr;
    *device = DfuDevice{};
    delete device;
    return 1;
}
