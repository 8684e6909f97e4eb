#include "bootloader_model.h"
#include "bus_log.h"
#include "dfu_library_internal.h"
#include "sim_bus.h"
#include "sim_handles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::vector<int> reported;
void Record(int percent) {
    reported.push_back(percent);
}

class LibraryFrame : public testing::Test {
  protected:
    void SetUp() override {
        sim::Reset();
        ASSERT_EQ(DfuInitLibrary(), 1);
        sim::ClearCalls();
        reported.clear();
    }
};

// Every public operation, called before the library was initialised; exits 0 when all refused.
void CallEverythingUninitialised() {
    DfuDevice device{};
    ChipInfo info{};
    std::uint8_t image[4] = {};
    const int results[] = {
        DfuSetProgressCallback(&device, Record),
        DfuCloseDevice(&device),
        DfuOpenChip(40) != nullptr,
        DfuReadChipInfo(&device, &info),
        DfuEraseChip(&device) >= 0, // the erase refuses with a negative result
        DfuStartApplication(&device, 0),
        DfuWriteMemory(&device, image, 4, MemoryFlash),
        DfuReadMemory(&device, image, 4, MemoryFlash),
    };
    int failures = 0;
    for (int result : results) {
        failures += result != 0;
    }
    const bool refused = failures == 0 && DfuGetLastError() == 1 &&
                         DfuErrorText(1) == "Библиотека не инициализирована.";
    std::fprintf(stderr, "refused=%d lastError=%d\n", refused, DfuGetLastError());
    std::exit(refused ? 0 : 1);
}

TEST(LibraryFrameDeathTest, EveryOperationRefusesBeforeInitialisation) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process: nothing initialised yet
    EXPECT_EXIT(CallEverythingUninitialised(), testing::ExitedWithCode(0), "refused=1");
}

// A USB library that cannot be reached: nothing starts and nothing reaches the bus, in a
// fresh process (the sanitizer build reports a leak of a failed start).
void StartWithoutTheUsbLibrary() {
    sim::Reset();
    sim::AttachBootloader(sim::AddBus(), "ATmega32U4");
    sim::SetLibraryMissing(true);
    const bool refused = DfuInitLibrary() == 0 && DfuOpenChip(0) == nullptr &&
                         DfuGetLastError() == DfuErrorNotInitialised && sim::Calls().empty();
    std::fprintf(stderr, "refused=%d\n", refused);
    std::exit(refused ? 0 : 1);
}

TEST(LibraryFrameDeathTest, WithoutTheUsbLibraryNothingStarts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StartWithoutTheUsbLibrary(), testing::ExitedWithCode(0), "refused=1");
}

TEST(ErrorTexts, CharacterForCharacter) {
    const char* const texts[] = {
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
    for (int code = 0; code <= 16; ++code) {
        EXPECT_EQ(DfuErrorText(code), texts[code]) << code;
    }
    for (int code : {-1, 17, 255, -1000}) {
        EXPECT_EQ(DfuErrorText(code), "") << code;
    }
}

TEST_F(LibraryFrame, ASuccessClearsAnEarlierError) {
    EXPECT_EQ(DfuSetProgressCallback(nullptr, Record), 0);
    EXPECT_EQ(DfuGetLastError(), DfuErrorBadParameter);
    DfuDevice device{};
    EXPECT_EQ(DfuSetProgressCallback(&device, Record), 1);
    EXPECT_EQ(DfuGetLastError(), DfuErrorNone);
    EXPECT_EQ(device.progressCallback, &Record);
}

TEST_F(LibraryFrame, ProgressPercentages) {
    struct Case {
        int done, total, percent;
    };
    const Case cases[] = {{0, 0, 0},  {-5, 10, 0}, {10, 10, 100},    {11, 10, 100},
                          {3, 4, 75}, {1, 3, 33},  {2, 3, 67},       {1, 8, 12},
                          {3, 8, 38}, {5, 8, 62},  {4096, 4095, 100}};
    DfuDevice device{};
    device.progressCallback = Record;
    for (const Case& c : cases) {
        reported.clear();
        DfuReportProgress(&device, c.done, c.total);
        ASSERT_EQ(reported.size(), 1u) << c.done << "/" << c.total;
        EXPECT_EQ(reported[0], c.percent) << c.done << "/" << c.total;
    }
}

TEST_F(LibraryFrame, NoProgressWithoutACallbackOrWithANegativeTotal) {
    DfuDevice device{};
    device.progressCallback = Record;
    DfuReportProgress(&device, 1, -1);
    DfuReportProgress(nullptr, 1, 2);
    ASSERT_EQ(DfuSetProgressCallback(&device, nullptr), 1);
    DfuReportProgress(&device, 1, 2);
    EXPECT_TRUE(reported.empty());
}

TEST_F(LibraryFrame, ClosingANullRecordOrOneWithoutHandle) {
    EXPECT_EQ(DfuCloseDevice(nullptr), 0);
    EXPECT_EQ(DfuGetLastError(), DfuErrorBadParameter);
    DfuDevice device{};
    EXPECT_EQ(DfuCloseDevice(&device), 0);
    EXPECT_EQ(DfuGetLastError(), DfuErrorBadParameter);
    EXPECT_TRUE(sim::Calls().empty());
}

TEST_F(LibraryFrame, ClosingReleasesTheInterfaceClosesTheHandleAndFreesTheRecord) {
    const int device = sim::AddDevice(sim::AddBus(), sim::Device(0x2FF4));
    const UsbConnection handle = sim::OpenFirstDevice();
    ASSERT_NE(handle.handle, nullptr);
    ASSERT_EQ(sim::ClaimInterface(handle, 0), 0);
    sim::ClearCalls();

    auto* record = new DfuDevice{};
    record->usb = handle;
    EXPECT_EQ(DfuCloseDevice(record), 1); // the sanitizer build reports a record not freed
    EXPECT_EQ(DfuGetLastError(), DfuErrorNone);

    std::vector<std::string> calls;
    for (const sim::BusCall& call : sim::Calls()) {
        calls.push_back(sim::FormatCall(call));
    }
    EXPECT_EQ(calls, (std::vector<std::string>{Usb().releaseInterface + " 0", Usb().close}));
    EXPECT_EQ(sim::OpenHandleCount(), 0);
    EXPECT_FALSE(sim::InterfaceClaimed(device));
}

} // namespace
