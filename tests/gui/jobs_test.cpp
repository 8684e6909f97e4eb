#include "bootloader_model.h"
#include "bus_log.h"
#include "chip_catalogue.h"
#include "controls.h"
#include "dfu.h"
#include "dfu_pause.h"
#include "dfu_requests.h"
#include "file_faults.h"
#include "firmware_file.h"
#include "gui_headless.h"
#include "intel_hex_records.h"
#include "job_lines.h"
#include "main_window.h"
#include "path_history.h"
#include "sim_bus.h"
#include "startup.h"
#include "test_language.h"
#include "test_pause.h"
#include "window_jobs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <optional>

namespace {

namespace fs = std::filesystem;

// A scratch directory per test process, removed afterwards.
class ScratchFiles {
  public:
    ScratchFiles() : root(fs::temp_directory_path() / ("tarvik-jobs-" + std::to_string(getpid()))) {
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~ScratchFiles() { fs::remove_all(root); }

    // A file of `bytes` bytes: `head` at its start, zeros after (a sparse file for the big ones).
    std::string Make(const std::string& name, std::uint64_t bytes,
                     const std::vector<std::uint8_t>& head = {}) const {
        const fs::path path = root / name;
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(head.data()),
                      static_cast<std::streamsize>(std::min<std::uint64_t>(head.size(), bytes)));
        }
        fs::resize_file(path, bytes);
        return path.string();
    }
    std::string Path(const std::string& name) const { return (root / name).string(); }

    fs::path root;
};

class FirmwareFileTest : public testing::Test {
  protected:
    void SetUp() override { DisarmFileFaults(); }
    void TearDown() override { DisarmFileFaults(); }
    ScratchFiles files;
};

TEST_F(FirmwareFileTest, TakesTheWholeFileOfOneToNineMillionBytes) {
    const std::vector<std::uint8_t> head = {0x0C, 0x94, 0x00, 0xFF, 0x1A};
    for (const std::uint64_t bytes : {1u, 5u, 9'999'999u}) {
        SCOPED_TRACE(bytes);
        const std::string path = files.Make("image.bin", bytes, head);
        const std::optional<std::vector<std::uint8_t>> image = LoadFirmwareFile(path);
        ASSERT_TRUE(image.has_value());
        ASSERT_EQ(image->size(), bytes);
        for (std::size_t i = 0; i < std::min<std::size_t>(bytes, head.size()); ++i) {
            EXPECT_EQ((*image)[i], head[i]) << "at " << i;
        }
        EXPECT_EQ(image->back(), bytes > head.size() ? 0 : head[bytes - 1]);
    }
}

TEST_F(FirmwareFileTest, RefusesWhatIsNoImageOfAcceptableSize) {
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"empty path", ""},
        {"missing", files.Path("missing.bin")},
        {"directory", files.root.string()},
        {"empty file", files.Make("empty.bin", 0)},
        {"ten million bytes", files.Make("big.bin", 10'000'000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(LoadFirmwareFile(c.path).has_value());
    }
}

TEST_F(FirmwareFileTest, RefusesAFileThatCannotBeOpenedOrReadWhole) {
    const std::string path = files.Make("image.bin", 3000);
    for (const FileFault fault : {FileFault::Open, FileFault::Read}) {
        ArmFileFault(fault);
        EXPECT_FALSE(LoadFirmwareFile(path).has_value());
        EXPECT_EQ(FiredFileFaults(), 1);
        DisarmFileFaults();
    }
    EXPECT_TRUE(LoadFirmwareFile(path).has_value()); // the file itself was fine
}

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

// Bytes that differ from their neighbours and from the FF of erased memory at the start.
Bytes Pattern(std::size_t length) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 7 + 3) ^ (i >> 8));
    }
    return bytes;
}

const Lines Atmega32u4 = Connected("ATmega32U4", "00", "DC FB", "58 1E 95 87");

Lines Joined(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

std::vector<int> Twice(const std::vector<int>& values) {
    std::vector<int> both = values;
    both.insert(both.end(), values.begin(), values.end());
    return both;
}

const int Atmega32u4Row = sim::ChipNamed("ATmega32U4");

class JobsTest : public testing::Test {
  protected:
    void SetUp() override { Fresh(); }
    void TearDown() override { DisarmFileFaults(); }

    // An empty bus and the window as the program shows it, for the test or for one of its cases.
    void Fresh() {
        DisarmFileFaults();
        headless::Reset();
        sim::Reset();
        ASSERT_EQ(DfuInitLibrary(), 1);
        BuildMainWindow(0, 0, 342, 330);
        GuiAddItem(ChipCombo, "Auto");
        for (int chip = 1; chip <= CHIP_COUNT; ++chip) {
            GuiAddItem(ChipCombo, ChipName(chip));
        }
        GuiSetState(ChipCombo, Atmega32u4Row);
        bus = sim::AddBus();
    }
    // A chip whose memories hold zeros, so that an erase and what was written show.
    std::shared_ptr<sim::Bootloader> Attach(int chip, sim::BootloaderOptions options = {}) {
        std::shared_ptr<sim::Bootloader> chipModel = sim::AttachBootloader(bus, chip, options);
        std::fill(chipModel->flash.begin(), chipModel->flash.end(), 0x00);
        std::fill(chipModel->eeprom.begin(), chipModel->eeprom.end(), 0x00);
        return chipModel;
    }

    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = files.Path(name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Runs the job on a fresh log and bar, from a state an earlier job left behind.
    void Run(JobKind kind, int verify, const std::string& path) {
        GuiAddItem(LogList, "a line of the job before");
        GuiSetState(ProgressBar, 57);
        sim::ClearCalls();
        const std::size_t before = headless::ProgressValues().size();
        RunJob(kind, verify, path);
        progress.assign(headless::ProgressValues().begin() + static_cast<long>(before),
                        headless::ProgressValues().end());
        EXPECT_EQ(sim::OpenHandleCount(), 0) << "the job left the device open";
    }

    Lines Log() const { return headless::ControlOf(LogList).items; }
    Lines History() const { return headless::ControlOf(PathCombo).items; }

    ScratchFiles files;
    int bus = 0;
    std::vector<int> progress; // what the bar was set to during the last Run
};

TEST_F(JobsTest, WriteJobsLogEveryStepAndLeaveTheImageInTheChip) {
    std::vector<int> everyPercent(101);
    std::iota(everyPercent.begin(), everyPercent.end(), 0);
    const Lines written = {"Начало прошивки Flash", "Прошивка успешно завершна"};
    const Lines verified = {"Начало проверки", "Успешная проверка данных"};
    struct Case {
        const char* what;
        int selected; // position in ChipCombo
        int attached;
        JobKind kind;
        int verify;
        std::size_t bytes;
        Lines log;
        std::vector<int> progress;
    };
    const Case cases[] = {
        {"Flash with verification", Atmega32u4Row, Atmega32u4Row, JobWriteFlash, 1, 4096,
         Joined({Atmega32u4, {"Память успешно очищена"}, written, verified}),
         Twice({0, 25, 50, 75, 100})},
        {"Flash without verification",
         Atmega32u4Row,
         Atmega32u4Row,
         JobWriteFlash,
         0,
         4096,
         Joined({Atmega32u4, {"Память успешно очищена"}, written}),
         {0, 25, 50, 75, 100}},
        {"EEPROM: no erase", Atmega32u4Row, Atmega32u4Row, JobWriteEeprom, 1, 1000,
         Joined({Atmega32u4, {"Начало прошивки EEPROM", "Прошивка успешно завершна"}, verified}),
         Twice({0, 100})},
        {"a one-byte image", Atmega32u4Row, Atmega32u4Row, JobWriteFlash, 1, 1,
         Joined({Atmega32u4, {"Память успешно очищена"}, written, verified}), Twice({0, 100})},
        {"Auto names the chip found by its row", 0, sim::ChipNamed("AT90USB647"), JobWriteFlash, 1,
         2048,
         Joined({Connected("AT90USB646", "00", "DC FB", "58 1E 96 82"),
                 {"Память успешно очищена"},
                 written,
                 verified}),
         Twice({0, 50, 100})},
        {"the other dialect", sim::ChipNamed("ATxmega128A1U"), sim::ChipNamed("ATxmega128A1U"),
         JobWriteFlash, 1, 3000,
         Joined({Connected("ATxmega128A1U", "02", "00 00", "1E 97 4C 00"),
                 {"Память успешно очищена"},
                 written,
                 verified}),
         Twice({0, 34, 68, 100})},
        // The biggest file there is, into a chip made big enough: the bar moves once per percent.
        {"9,999,999 bytes", Atmega32u4Row, Atmega32u4Row, JobWriteFlash, 1, 9'999'999,
         Joined({Atmega32u4, {"Память успешно очищена"}, written, verified}), Twice(everyPercent)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        std::shared_ptr<sim::Bootloader> chip = Attach(c.attached);
        const MemoryKind kind = c.kind == JobWriteFlash ? MemoryFlash : MemoryEeprom;
        Bytes& memory = sim::MemoryOf(*chip, kind);
        memory.resize(std::max(memory.size(), c.bytes + 100), 0x00);
        GuiSetState(ChipCombo, c.selected);
        const Bytes image = Pattern(c.bytes);
        const std::string path = Write("image.bin", image);

        Run(c.kind, c.verify, path);

        EXPECT_EQ(Log(), c.log);
        EXPECT_EQ(progress, c.progress);
        EXPECT_TRUE(headless::MessageBoxes().empty());
        EXPECT_EQ(History(), Lines{path});
        EXPECT_TRUE(std::equal(image.begin(), image.end(), memory.begin()));
        // Flash was erased to FF around the image; a write of EEPROM erases nothing.
        const std::uint8_t rest = c.kind == JobWriteFlash ? 0xFF : 0x00;
        EXPECT_TRUE(std::all_of(memory.begin() + static_cast<long>(c.bytes), memory.end(),
                                [rest](std::uint8_t b) { return b == rest; }));
        if (c.kind == JobWriteEeprom) {
            EXPECT_TRUE(std::all_of(chip->flash.begin(), chip->flash.end(),
                                    [](std::uint8_t b) { return b == 0x00; }));
        }
    }
}

TEST_F(JobsTest, AFailureEndsTheJobWithItsLineAndTheDeviceClosed) {
    const std::size_t bytes = 4096;
    const Lines erased = {"Память успешно очищена"};
    const Lines writing = {"Начало прошивки Flash"};
    const Lines written = {"Начало прошивки Flash", "Прошивка успешно завершна", "Начало проверки"};
    // Status requests before the erase's first poll: one while opening, seven for the
    // identification.
    const int eraseStatus = 9;
    struct Case {
        const char* what;
        std::function<void(sim::BootloaderOptions&)> arrange;
        Lines log;
        std::vector<int> progress;
        std::size_t bytesWritten; // of the image, into Flash
        bool erased;
    };
    const Case cases[] = {
        {"identification fails: no identification lines, the job goes on",
         [](sim::BootloaderOptions& o) {
             o.faults = {{sim::FaultKind::Stall, DFU_UPLOAD}};
         },
         Joined(
             {{"Связь с загрузчиком установлена"}, erased, written, {"Успешная проверка данных"}}),
         Twice({0, 25, 50, 75, 100}), bytes, true},
        {"erase refused",
         [](sim::BootloaderOptions& o) { o.eraseRefused = true; },
         Joined({Atmega32u4, {"Ошистка памяти ОШИБКА - Память защищена."}}),
         {0},
         0,
         false},
        {"erase answered with another bad status",
         [](sim::BootloaderOptions& o) {
             o.faults = {
                 {sim::FaultKind::Status, DFU_GETSTATUS, eraseStatus, 1, errERASE, dfuERROR}};
         },
         Joined({Atmega32u4, {"Ошистка памяти ОШИБКА - Ошибка функции статуса."}}),
         {0},
         0,
         true},
        {"erase that never ends",
         [](sim::BootloaderOptions& o) { o.eraseBusyPolls = -1; },
         Joined({Atmega32u4, {"Ошистка памяти ОШИБКА - Выход по таймауту."}}),
         {0},
         0,
         true},
        {"the third block refused",
         [](sim::BootloaderOptions& o) { o.errorAtWriteBlock = 3; },
         Joined({Atmega32u4, erased, writing, {"ОШИБКА - Ошибка функции статуса."}}),
         {0, 25, 50, 75},
         2048,
         true},
        {"the device gone during the write",
         [](sim::BootloaderOptions& o) {
             o.faults = {{sim::FaultKind::Disconnect, DFU_DNLOAD, 7 + 1 + 1 + 2}};
         },
         Joined({Atmega32u4, erased, writing, {"ОШИБКА - Ошибка при отправке данных загрузчику."}}),
         {0, 25, 50},
         1024,
         true},
        {"read-back refused",
         [](sim::BootloaderOptions& o) { o.protectedReads = true; },
         Joined({Atmega32u4, erased, written, {"ОШИБКА - Память защищена."}}),
         {0, 25, 50, 75, 100, 0, 25},
         bytes,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        sim::BootloaderOptions options;
        c.arrange(options);
        std::shared_ptr<sim::Bootloader> chip = Attach(Atmega32u4Row, options);
        const Bytes image = Pattern(bytes);
        const std::string path = Write("image.bin", image);

        Run(JobWriteFlash, 1, path);

        EXPECT_EQ(Log(), c.log);
        EXPECT_EQ(progress, c.progress);
        EXPECT_EQ(History(), Lines{path});
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + static_cast<long>(c.bytesWritten),
                               chip->flash.begin()));
        const std::uint8_t rest = c.erased ? 0xFF : 0x00;
        EXPECT_TRUE(std::all_of(chip->flash.begin() + static_cast<long>(c.bytesWritten),
                                chip->flash.end(), [rest](std::uint8_t b) { return b == rest; }));
    }
}

TEST_F(JobsTest, OnlyTheFirstDifferenceIsReported) {
    std::shared_ptr<sim::Bootloader> chip = Attach(Atmega32u4Row);
    Bytes image = Pattern(4096);
    image[0x1F0] = 0x0C;
    image[0x300] = 0x11;
    // The chip keeps two bytes of the first block as they were before.
    chip->memoryChanged = [&chip](MemoryKind kind, std::size_t offset, std::size_t length) {
        if (kind == MemoryFlash && offset == 0 && length == 1024) {
            chip->flash[0x1F0] = 0xFF;
            chip->flash[0x300] = 0x00;
        }
    };
    Run(JobWriteFlash, 1, Write("image.bin", image));
    EXPECT_EQ(Log(),
              Joined({Atmega32u4,
                      {"Память успешно очищена", "Начало прошивки Flash",
                       "Прошивка успешно завершна", "Начало проверки",
                       "Несовпадение данных по адресу 1F0", "В микроконтроллере FF  в буфере C"}}));
    EXPECT_EQ(progress, Twice({0, 25, 50, 75, 100}));
}

TEST_F(JobsTest, ANameThatIsNoFileOfAtLeastOneByteGivesTheMessageBoxAndNothingElse) {
    const std::string cases[] = {"", files.Path("missing.bin"), files.root.string(),
                                 files.Make("empty.bin", 0)};
    for (const JobKind kind : {JobWriteFlash, JobWriteEeprom}) {
        for (const std::string& path : cases) {
            SCOPED_TRACE(kind);
            SCOPED_TRACE(path);
            Fresh();
            Attach(Atmega32u4Row);
            AddPathToHistory("/earlier.bin");

            Run(kind, 1, path);

            ASSERT_EQ(headless::MessageBoxes().size(), 1u);
            EXPECT_EQ(headless::MessageBoxes()[0].title, "Tarvik 1.0");
            EXPECT_EQ(headless::MessageBoxes()[0].text, "Файл не выбран!");
            EXPECT_TRUE(Log().empty());
            EXPECT_EQ(progress, std::vector<int>{0});
            EXPECT_TRUE(sim::Calls().empty()) << sim::FormatCall(sim::Calls().front());
            EXPECT_EQ(History(), Lines{"/earlier.bin"});
        }
    }
}

TEST_F(JobsTest, AFileThatCannotBeTakenWholeIsReportedAfterTheIdentification) {
    struct Case {
        const char* what;
        std::optional<FileFault> fault;
        std::size_t bytes;
    };
    const Case cases[] = {
        {"ten million bytes", std::nullopt, 10'000'000},
        {"cannot be opened", FileFault::Open, 4096},
        {"cannot be read", FileFault::Read, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        std::shared_ptr<sim::Bootloader> chip = Attach(Atmega32u4Row);
        chip->flash.resize(10'000'100, 0x00);
        const std::string path = files.Make("image.bin", c.bytes, Pattern(64));
        if (c.fault) {
            ArmFileFault(*c.fault);
        }

        Run(JobWriteFlash, 1, path);

        EXPECT_EQ(Log(), Joined({Atmega32u4, {"Не удалось прочитать файл прошивки"}}));
        EXPECT_EQ(FiredFileFaults(), c.fault ? 1 : 0);
        EXPECT_EQ(progress, std::vector<int>{0});
        EXPECT_TRUE(headless::MessageBoxes().empty());
        EXPECT_EQ(History(), Lines{path}); // the chip answered, so the path is remembered
        EXPECT_TRUE(std::all_of(chip->flash.begin(), chip->flash.end(),
                                [](std::uint8_t b) { return b == 0x00; }));
        DisarmFileFaults();
    }
}

TEST_F(JobsTest, AFailedOpenIsTheOnlyLineAndLeavesTheHistoryAlone) {
    struct Case {
        const char* what;
        int selected;
        bool attached;
        std::string line;
    };
    const Case cases[] = {
        {"nothing selected", -1, true, "ОШИБКА - Неподдерживаемый тип микроконтроллра."},
        {"no bootloader attached", Atmega32u4Row, false,
         "ОШИБКА - Не найден выбранный микроконтроллер."},
        {"another chip attached", sim::ChipNamed("ATmega16U2"), true,
         "ОШИБКА - Не найден выбранный микроконтроллер."},
    };
    const std::string path = Write("image.bin", Pattern(100));
    for (const Case& c : cases) {
        for (const JobKind kind : {JobWriteFlash, JobWriteEeprom, JobStartCode}) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(kind);
            Fresh();
            if (c.attached) {
                Attach(Atmega32u4Row);
            }
            GuiSetState(ChipCombo, c.selected);

            Run(kind, 1, kind == JobStartCode ? "" : path);

            EXPECT_EQ(Log(), Lines{c.line});
            EXPECT_TRUE(History().empty());
            EXPECT_TRUE(headless::MessageBoxes().empty());
        }
    }
}

TEST_F(JobsTest, TheStartJobIgnoresPathAndVerificationAndStartsTheApplication) {
    std::shared_ptr<sim::Bootloader> chip = Attach(Atmega32u4Row);
    Run(JobStartCode, 0, "");
    EXPECT_EQ(Log(), Joined({Atmega32u4, {"Программа успешно запущена"}}));
    EXPECT_EQ(chip->startForm, 0);
    EXPECT_EQ(progress, std::vector<int>{0});
    EXPECT_TRUE(History().empty());
    EXPECT_TRUE(headless::MessageBoxes().empty());
}

TEST_F(JobsTest, AFailedStartIsTheErrorLine) {
    // The start command is the eighth download, after the seven identification commands.
    std::shared_ptr<sim::Bootloader> chip =
        Attach(Atmega32u4Row, {.faults = {{sim::FaultKind::Stall, DFU_DNLOAD, 8}}});
    Run(JobStartCode, 0, "");
    EXPECT_EQ(Log(), Joined({Atmega32u4, {"ОШИБКА - Ошибка при отправке данных загрузчику."}}));
    EXPECT_EQ(chip->startForm, -1);
}

TEST_F(JobsTest, IdentificationBytesAreShownInTheirFormats) {
    struct Case {
        std::uint8_t version;
        const char* shown;
    };
    const Case cases[] = {{0, "1.00"}, {5, "1.05"}, {16, "1.16"}, {123, "1.12"}, {255, "1.25"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        Fresh();
        std::shared_ptr<sim::Bootloader> chip = Attach(Atmega32u4Row);
        chip->bootloaderInfo = {c.version, 0x01, 0x00};
        chip->signature = {0x1E, 0x95, 0x0A, 0x00};

        Run(JobStartCode, 0, "");

        EXPECT_EQ(Log(),
                  Joined({{"Связь с загрузчиком установлена", "", "Микроконтроллер - ATmega32U4",
                           std::string("Версия загрузчика - ") + c.shown, "Boot ID - 01 00",
                           "Сигнатура - 1E 95 0A 00", ""},
                          {"Программа успешно запущена"}}));
    }
}

TEST_F(JobsTest, EventsPostedAtTheLogLinesOfAWriteAreAllTakenAndDropped) {
    Attach(Atmega32u4Row);
    int posted = 0;
    headless::OnItemAdded([&posted](int id, const std::string&) {
        if (id == LogList) {
            headless::PostPendingEvent(GuiEvent{GuiEvent::Control, WriteEepromButton});
            ++posted;
        }
    });
    Run(JobWriteFlash, 1, Write("image.bin", Pattern(2048)));
    EXPECT_EQ(posted, 1 + 12); // at the earlier job's line, and at this one's twelve
    EXPECT_EQ(headless::DiscardedEvents(), posted);
    EXPECT_FALSE(GuiTakePendingEvent());
    EXPECT_EQ(Log().back(), "Успешная проверка данных");
}

TEST_F(JobsTest, ACloseAndAClickDuringAJobHaveNoEffectAndAlaterCloseEndsTheProgram) {
    std::shared_ptr<sim::Bootloader> chip = Attach(Atmega32u4Row);
    // While the chip answers, the person asks to close the window and clicks "Записать Flash".
    headless::OnItemAdded([](int id, const std::string& text) {
        if (id == LogList && text == "Связь с загрузчиком установлена") {
            headless::PostPendingEvent(GuiEvent{GuiEvent::Close, -1});
            headless::PostPendingEvent(GuiEvent{GuiEvent::Control, WriteFlashButton});
        }
    });
    headless::ScriptClick(StartButton);
    headless::ScriptClick(StartButton);
    headless::ScriptClose();
    char name[] = "tarvik";
    char* argv[] = {name, nullptr};

    EXPECT_EQ(RunProgram(1, argv), 0);

    // Both clicks ran a start job, so the loop went on after the first; the Flash click would
    // have shown the message box, the path field being empty.
    EXPECT_TRUE(headless::MessageBoxes().empty());
    // The started application left the bus, so the second job found no bootloader.
    EXPECT_EQ(chip->startForm, 0);
    EXPECT_EQ(headless::DiscardedEvents(), 2);
    EXPECT_EQ(Log(), Lines{"ОШИБКА - Не найден выбранный микроконтроллер."});
    EXPECT_TRUE(headless::ShutDown());
}

TEST_F(JobsTest, ClicksAndCloseRequestsDuringTheLastStepsOfAJobAreDroppedWhenItEnds) {
    // The person clicks the job's button again and asks to close the window while the job's
    // last line is being shown, and while the connection closes; then, after the job, uses
    // "..." and closes the window. Only what comes after the job may act.
    struct Case {
        const char* what;
        JobKind kind;
        Lines log;
        std::optional<FileFault> fault;
    };
    const Case cases[] = {
        {"the start job, at its last transfer", JobStartCode,
         Joined({Atmega32u4, {"Программа успешно запущена"}}), std::nullopt},
        {"the file that cannot be read", JobWriteFlash,
         Joined({Atmega32u4, {"Не удалось прочитать файл прошивки"}}), FileFault::Open},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        Attach(Atmega32u4Row);
        GuiSetText(PathCombo, Write("image.bin", Pattern(1024)));
        const int button = c.kind == JobStartCode ? StartButton : WriteFlashButton;
        int posted = 0;
        const auto lateInput = [&posted, button] {
            headless::PostPendingEvent(GuiEvent{GuiEvent::Control, button});
            headless::PostPendingEvent(GuiEvent{GuiEvent::Close, -1});
            posted += 2;
        };
        sim::ObserveCalls([&lateInput](const sim::BusCall& call) {
            const bool startsTheApplication = call.name == Usb().control &&
                                              call.setup.request == DFU_DNLOAD &&
                                              call.setup.length == 0;
            if (startsTheApplication || call.name == Usb().close) {
                lateInput();
            }
        });
        headless::OnItemAdded([&lateInput, &c](int id, const std::string& text) {
            if (id == LogList && text == c.log.back()) {
                lateInput();
            }
        });
        if (c.fault) {
            ArmFileFault(*c.fault);
        }
        headless::ScriptClick(button);
        headless::ScriptClick(BrowseButton);
        headless::ScriptDialogAnswer("");
        headless::ScriptClose();

        RunEventLoop();

        EXPECT_EQ(Log(), c.log) << "a second job ran";
        EXPECT_EQ(headless::DialogCalls().size(), 1u)
            << "the loop ended before the click on \"...\"";
        EXPECT_EQ(posted, c.kind == JobStartCode ? 6 : 4);
        EXPECT_EQ(headless::DiscardedEvents(), posted);
        EXPECT_EQ(sim::OpenHandleCount(), 0);
        EXPECT_EQ(FiredFileFaults(), c.fault ? 1 : 0);
    }
}

TEST_F(JobsTest, EveryFaultAtEveryPhaseEndsWithItsLineAndTheDeviceClosed) {
    // Six faults of the bus and the bootloader, each at the first request of one phase of a
    // job: a Flash job of two blocks with verification, or the start job. A fault hits once
    // (a disconnected device stays gone; an unanswered status stays unanswered); each
    // transfer that times out moves the clock by its timeout, as on a real bus.
    enum FaultOf { Stall, Timeout, Short, Disconnect, BadStatus, UnansweredStatus };
    struct Phase {
        const char* name;
        JobKind kind;
        int request; // the phase's first request, by code and number
        int nth;
        int statusNth; // the status request that answers it
    };
    // Counted in the transfer log of each job: the opening polls once, the identification sends
    // seven commands with a status and an upload each, the erase one command, the write a page
    // selection and then its blocks, the read-back a page selection and then its blocks.
    const Phase phases[] = {
        {"open", JobWriteFlash, DFU_GETSTATUS, 1, 1},
        {"identification", JobWriteFlash, DFU_DNLOAD, 1, 2},
        {"erase", JobWriteFlash, DFU_DNLOAD, 8, 9},
        {"write block", JobWriteFlash, DFU_DNLOAD, 10, 11},
        {"read-back block", JobWriteFlash, DFU_UPLOAD, 8, 14},
        {"start", JobStartCode, DFU_DNLOAD, 8, 9},
    };
    const char* faultNames[] = {"stall",      "timeout",    "short transfer",
                                "disconnect", "bad status", "unanswered status"};
    const std::string done = "Успешная проверка данных";
    const std::string started = "Программа успешно запущена";
    const std::string noAnswer = "ОШИБКА - Загрузчик не ответил на запрос.";
    const std::string statusFailed = "ОШИБКА - Ошибка функции статуса.";
    const std::string sendFailed = "ОШИБКА - Ошибка при отправке данных загрузчику.";
    const std::string receiveFailed = "ОШИБКА - Ошибка при получении данных от загрузчика.";
    const std::string eraseTimeout = "Ошистка памяти ОШИБКА - Выход по таймауту.";
    const std::string eraseSend = "Ошистка памяти ОШИБКА - Ошибка при отправке данных загрузчику.";
    const std::string eraseStatus = "Ошистка памяти ОШИБКА - Ошибка функции статуса.";
    // The last line of each cell: phases down, faults across. A failed identification leaves
    // no lines and the job goes on; the start reads no status.
    const std::string expected[6][6] = {
        // stall, timeout, short, disconnect, bad status, unanswered status
        {done, done, done, noAnswer, done, noAnswer},
        {done, done, done, eraseSend, done, eraseTimeout},
        {eraseSend, eraseSend, eraseSend, eraseSend, eraseStatus, eraseTimeout},
        {sendFailed, sendFailed, sendFailed, sendFailed, statusFailed, statusFailed},
        {receiveFailed, receiveFailed, receiveFailed, receiveFailed, statusFailed, statusFailed},
        {sendFailed, sendFailed, sendFailed, sendFailed, started, started},
    };
    for (int p = 0; p < 6; ++p) {
        for (int f = 0; f < 6; ++f) {
            const Phase& phase = phases[p];
            SCOPED_TRACE(std::string(phase.name) + ", " + faultNames[f]);
            Fresh();
            sim::BootloaderOptions options;
            switch (static_cast<FaultOf>(f)) {
            case Stall:
                options.faults = {{sim::FaultKind::Stall, phase.request, phase.nth}};
                break;
            case Timeout:
                options.faults = {{sim::FaultKind::Timeout, phase.request, phase.nth}};
                break;
            case Short:
                options.faults = {{sim::FaultKind::Short, phase.request, phase.nth}};
                break;
            case Disconnect:
                options.faults = {{sim::FaultKind::Disconnect, phase.request, phase.nth}};
                break;
            case BadStatus:
                options.faults = {{sim::FaultKind::Status, DFU_GETSTATUS, phase.statusNth, 1,
                                   errUNKNOWN, dfuERROR}};
                break;
            case UnansweredStatus:
                options.faults = {
                    {sim::FaultKind::Timeout, DFU_GETSTATUS, phase.statusNth, sim::Forever}};
                break;
            }
            Attach(Atmega32u4Row, options);
            const std::string path =
                phase.kind == JobStartCode ? "" : Write("image.bin", Pattern(2048));
            ResetPauses();
            sim::ObserveCalls([](const sim::BusCall& call) {
                if (call.result == sim::ErrorTimeout) {
                    AdvanceClock(call.setup.timeout);
                }
            });

            Run(phase.kind, 1, path);

            ASSERT_FALSE(Log().empty());
            EXPECT_EQ(Log().back(), expected[p][f]);
            // The opening's budget and the one transfer under way, or one transfer timeout for
            // a later step; the erase's polls keep to the same budget.
            EXPECT_LE(DfuMonotonicMs(), 60'000) << "the time the window stays blocked";
            const auto closes =
                std::count_if(sim::Calls().begin(), sim::Calls().end(),
                              [](const sim::BusCall& call) { return call.name == Usb().close; });
            EXPECT_EQ(closes, 1) << "the device is closed exactly once";
            EXPECT_TRUE(headless::MessageBoxes().empty());
        }
    }
}

} // namespace

namespace {

// A memory range as the model saw it written: first address and length.
using Written = std::pair<std::size_t, std::size_t>;

// Records every write block that reached the chip's memory of `kind`, leaving out the erase.
std::vector<Written>& RecordWrites(sim::Bootloader& chip, MemoryKind kind) {
    static std::vector<Written> writes;
    writes.clear();
    chip.memoryChanged = [&chip, kind](MemoryKind changed, std::size_t offset, std::size_t length) {
        if (changed == kind && !(offset == 0 && length == chip.flash.size())) {
            writes.emplace_back(offset, length);
        }
    };
    return writes;
}

// Write blocks of at most 1024 bytes cover [first, first + length) in order.
std::vector<Written> Blocks(std::size_t first, std::size_t length) {
    std::vector<Written> blocks;
    for (std::size_t at = 0; at < length; at += 1024) {
        blocks.emplace_back(first + at, std::min<std::size_t>(1024, length - at));
    }
    return blocks;
}

std::vector<Written> Then(std::vector<Written> a, const std::vector<Written>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Lines FlashVerified = {"Память успешно очищена", "Начало прошивки Flash",
                             "Прошивка успешно завершна", "Начало проверки",
                             "Успешная проверка данных"};

bool AllAre(const Bytes& memory, std::size_t from, std::size_t to, std::uint8_t value) {
    return std::all_of(memory.begin() + static_cast<long>(from),
                       memory.begin() + static_cast<long>(to),
                       [value](std::uint8_t b) { return b == value; });
}

bool Holds(const Bytes& memory, std::size_t at, const Bytes& bytes) {
    return std::equal(bytes.begin(), bytes.end(), memory.begin() + static_cast<long>(at));
}

TEST_F(JobsTest, AnIntelHexFlashJobWritesOnlyItsRangesAndVerifiesThem) {
    std::shared_ptr<sim::Bootloader> chip = Attach(Atmega32u4Row);
    const std::vector<Written>& writes = RecordWrites(*chip, MemoryFlash);
    const Bytes vectors = Pattern(256);
    const Bytes table = Pattern(384);
    const std::string path = files.Path("blink.hex");
    std::ofstream(path, std::ios::binary)
        << HexRun(0x0000, vectors) << HexRun(0x2000, table) << HexEnd;

    Run(JobWriteFlash, 1, path);

    EXPECT_EQ(Log(), Joined({Atmega32u4, FlashVerified}));
    // One pass over the 640 bytes for the write and one for the read-back.
    EXPECT_EQ(progress, Twice({0, 40, 100}));
    EXPECT_EQ(writes, Then(Blocks(0x0000, 256), Blocks(0x2000, 384)));
    EXPECT_TRUE(Holds(chip->flash, 0x0000, vectors));
    EXPECT_TRUE(Holds(chip->flash, 0x2000, table));
    EXPECT_TRUE(AllAre(chip->flash, 0x0100, 0x2000, 0xFF)) << "the gap is as the erase left it";
    EXPECT_TRUE(AllAre(chip->flash, 0x2180, chip->flash.size(), 0xFF));
    EXPECT_EQ(History(), Lines{path});
}

TEST_F(JobsTest, FlashRangesAreJoinedAcrossSmallGapsAndWidenedOnAvr8Chips) {
    struct Case {
        const char* what;
        const char* chip;
        std::string hex;
        std::vector<Written> writes;
        std::size_t fillFrom, fillTo; // erased bytes written between or around the data
    };
    const Bytes a = Pattern(16);
    const Bytes b = Pattern(15);
    const Case cases[] = {
        {"AVR8: 1023 bytes apart, one range", "ATmega32U4",
         HexRun(0x1000, a) + HexRun(0x1000 + 16 + 1023, a), Blocks(0x1000, 16 + 1023 + 16 + 1),
         0x1010, 0x140F},
        {"AVR8: from a page start, to a whole word", "ATmega32U4", HexRun(0x1005, b),
         Blocks(0x1000, 0x14), 0x1000, 0x1005},
        {"XMEGA: not widened", "ATxmega128A1U", HexRun(0x1005, b), Blocks(0x1005, 15), 0, 0},
        {"AVR32: not widened", "AT32UC3A", HexRun(0x80001005, b), Blocks(0x1005, 15), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        std::shared_ptr<sim::Bootloader> chip = Attach(sim::ChipNamed(c.chip));
        GuiSetState(ChipCombo, sim::ChipNamed(c.chip));
        const std::vector<Written>& writes = RecordWrites(*chip, MemoryFlash);
        const std::string path = files.Path("app.hex");
        std::ofstream(path, std::ios::binary) << c.hex << HexEnd;

        Run(JobWriteFlash, 1, path);

        ASSERT_EQ(Log().back(), "Успешная проверка данных");
        EXPECT_EQ(writes, c.writes);
        EXPECT_TRUE(AllAre(chip->flash, c.fillFrom, c.fillTo, 0xFF));
    }
}

TEST_F(JobsTest, AnAvr32ImageAtTheFlashBaseLandsAtTheStartOfFlash) {
    const int row = sim::ChipNamed("AT32UC3A");
    std::shared_ptr<sim::Bootloader> chip = Attach(row);
    GuiSetState(ChipCombo, row);
    const Bytes code = Pattern(3000);
    const std::string path = files.Path("uc3.hex");
    std::ofstream(path, std::ios::binary) << HexRun(0x80000000, code) << HexEnd;

    Run(JobWriteFlash, 1, path);

    EXPECT_EQ(Log().back(), "Успешная проверка данных");
    EXPECT_TRUE(Holds(chip->flash, 0, code));
    EXPECT_TRUE(AllAre(chip->flash, code.size(), chip->flash.size(), 0xFF));
}

TEST_F(JobsTest, AnEepFileWritesOnlyItsBytesAndTheOthersKeepTheirValues) {
    std::shared_ptr<sim::Bootloader> chip = Attach(Atmega32u4Row);
    const Bytes before = Pattern(chip->eeprom.size());
    chip->eeprom = before;
    const std::vector<Written>& writes = RecordWrites(*chip, MemoryEeprom);
    const Bytes settings = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    const std::string path = files.Path("blink.EEP");
    std::ofstream(path, std::ios::binary)
        << HexData(0x0011, settings) << HexData(0x0040, {0x5A}) << HexEnd;

    Run(JobWriteEeprom, 1, path);

    EXPECT_EQ(Log(), Joined({Atmega32u4,
                             {"Начало прошивки EEPROM", "Прошивка успешно завершна",
                              "Начало проверки", "Успешная проверка данных"}}));
    EXPECT_EQ(writes, (std::vector<Written>{{0x11, 5}, {0x40, 1}}));
    Bytes expected = before;
    for (std::size_t i = 0; i < settings.size(); ++i) {
        expected.at(0x11 + i) = settings[i];
    }
    expected.at(0x40) = 0x5A;
    EXPECT_EQ(chip->eeprom, expected);
    EXPECT_TRUE(AllAre(chip->flash, 0, chip->flash.size(), 0x00)) << "no erase";
}

TEST_F(JobsTest, AMismatchIsNamedByItsAddressInTheMemory) {
    std::shared_ptr<sim::Bootloader> chip = Attach(Atmega32u4Row);
    chip->memoryChanged = [&chip](MemoryKind kind, std::size_t offset, std::size_t length) {
        if (kind == MemoryFlash && offset == 0x3000 && length == 32) {
            chip->flash[0x3005] = 0x00;
        }
    };
    const Bytes code(32, 0x11);
    const std::string path = files.Path("app.hex");
    std::ofstream(path, std::ios::binary) << HexRun(0x3000, code) << HexEnd;

    Run(JobWriteFlash, 1, path);

    EXPECT_EQ(Log(), Joined({Atmega32u4,
                             {"Память успешно очищена", "Начало прошивки Flash",
                              "Прошивка успешно завершна", "Начало проверки",
                              "Несовпадение данных по адресу 3005",
                              "В микроконтроллере 0  в буфере 11"}}));
}

TEST_F(JobsTest, AMalformedIntelHexFileIsRefusedWithItsLineAndNothingIsSent) {
    std::shared_ptr<sim::Bootloader> chip = Attach(Atmega32u4Row);
    const std::string path = files.Path("broken.hex");
    std::ofstream(path, std::ios::binary) << HexData(0x0000, {1, 2, 3}) << ":0300300002337A1F\n"
                                          << HexEnd;

    Run(JobWriteFlash, 1, path);

    EXPECT_EQ(Log(), Joined({Atmega32u4,
                             {"Не удалось прочитать файл прошивки",
                              "Строка 2: неверная контрольная сумма 1F, должна быть 1E"}}));
    EXPECT_EQ(History(), Lines{path});
    // Nothing reached the chip after the identification's last byte.
    const auto& calls = sim::Calls();
    const auto lastUpload =
        std::find_if(calls.rbegin(), calls.rend(), [](const sim::BusCall& call) {
            return call.name == Usb().control && call.setup.request == DFU_UPLOAD;
        });
    ASSERT_NE(lastUpload, calls.rend());
    EXPECT_TRUE(std::none_of(calls.rbegin(), lastUpload,
                             [](const sim::BusCall& call) { return call.name == Usb().control; }));
    EXPECT_TRUE(AllAre(chip->flash, 0, chip->flash.size(), 0x00)) << "not erased";
}

// Intel HEX text under a raw image's name would put its characters into the chip, and the
// read-back would call them good.
TEST_F(JobsTest, IntelHexTextUnderARawNameIsRefusedBeforeTheErase) {
    std::shared_ptr<sim::Bootloader> chip = Attach(Atmega32u4Row);
    for (const char* name : {"fw.hex (1)", "fw.hex.txt"}) {
        SCOPED_TRACE(name);
        const std::string path = files.Path(name);
        std::ofstream(path, std::ios::binary) << HexData(0x0000, {1, 2, 3}) << HexEnd;
        Run(JobWriteFlash, 1, path);
        EXPECT_EQ(Log(), Joined({Atmega32u4,
                                 {"Не удалось прочитать файл прошивки",
                                  "Файл содержит текст Intel HEX, а не образ памяти: дайте ему "
                                  "имя с расширением .hex"}}));
        EXPECT_FALSE(std::any_of(sim::Calls().begin(), sim::Calls().end(),
                                 [](const sim::BusCall& call) {
                                     return sim::FormatCall(call).find("[04 00 FF]") !=
                                            std::string::npos;
                                 }))
            << "erased";
        EXPECT_TRUE(AllAre(chip->flash, 0, chip->flash.size(), 0x00)) << "written";
    }
}

TEST_F(JobsTest, AnOddRawImageVerifiesOnAWordPageBootloader) {
    sim::BootloaderOptions wordPages;
    wordPages.wordPages = true;
    const Bytes image = Pattern(4096 + 517);

    // Sent as it is, the last byte is dropped and the read-back comes one byte short.
    {
        std::shared_ptr<sim::Bootloader> chip = Attach(Atmega32u4Row, wordPages);
        DfuDevice* device = DfuOpenChip(Atmega32u4Row);
        ASSERT_NE(device, nullptr);
        Bytes back(image.size());
        EXPECT_EQ(DfuEraseChip(device), 0);
        EXPECT_EQ(DfuWriteMemory(device, image.data(), static_cast<int>(image.size()), MemoryFlash),
                  1);
        EXPECT_EQ(DfuReadMemory(device, back.data(), static_cast<int>(back.size()), MemoryFlash),
                  0);
        EXPECT_EQ(DfuGetLastError(), DfuErrorReceive);
        EXPECT_EQ(chip->flash[image.size() - 1], 0xFF);
        DfuCloseDevice(device);
    }

    // The job widens it by one erased byte to a whole word.
    Fresh();
    std::shared_ptr<sim::Bootloader> chip = Attach(Atmega32u4Row, wordPages);
    const std::vector<Written>& writes = RecordWrites(*chip, MemoryFlash);
    Run(JobWriteFlash, 1, Write("odd.bin", image));
    EXPECT_EQ(Log(), Joined({Atmega32u4, FlashVerified}));
    EXPECT_EQ(writes, Blocks(0, 4096 + 518));
    EXPECT_TRUE(Holds(chip->flash, 0, image));
    EXPECT_EQ(chip->flash[image.size()], 0xFF);
}

TEST_F(JobsTest, AJobAfterOneAbove64KBIdentifiesTheXmegaAgain) {
    const int row = sim::ChipNamed("ATxmega128A1U");
    std::shared_ptr<sim::Bootloader> chip = Attach(row);
    GuiSetState(ChipCombo, row);
    const Bytes low = Pattern(512);
    const Bytes high = Pattern(2048);
    const std::string path = files.Path("big.hex");
    std::ofstream(path, std::ios::binary) << HexRun(0, low) << HexRun(0x10000, high) << HexEnd;
    const Lines log =
        Joined({Connected("ATxmega128A1U", "02", "00 00", "1E 97 4C 00"), FlashVerified});

    Run(JobWriteFlash, 1, path);
    EXPECT_EQ(Log(), log);
    ASSERT_EQ(chip->page, 1) << "the read-back ended on the second 64 KB page";

    // The bootloader kept its page across the close and this open.
    Run(JobWriteFlash, 1, path);
    EXPECT_EQ(Log(), log);
    EXPECT_TRUE(Holds(chip->flash, 0x10000, high));
}

// The same jobs in English, with every line as the window shows it.
TEST_F(JobsTest, InEnglishAFlashJobAndItsFailuresAreToldInEnglish) {
    InLanguage english("en");
    const Lines connected = {"Connected to the bootloader",
                             "",
                             "Microcontroller - ATmega32U4",
                             "Bootloader version - 1.00",
                             "Boot ID - DC FB",
                             "Signature - 58 1E 95 87",
                             ""};
    const Lines written = {"Chip erased", "Writing Flash", "Writing complete"};

    std::shared_ptr<sim::Bootloader> chip = Attach(Atmega32u4Row);
    Bytes image = Pattern(4096);
    image[0x1F0] = 0x0C;
    Run(JobWriteFlash, 1, Write("image.bin", image));
    EXPECT_EQ(Log(), Joined({connected, written, {"Verifying", "Verification successful"}}));
    EXPECT_TRUE(Holds(chip->flash, 0, image));

    chip->memoryChanged = [&chip](MemoryKind kind, std::size_t offset, std::size_t length) {
        if (kind == MemoryFlash && offset == 0 && length == 1024) {
            chip->flash[0x1F0] = 0xFF;
        }
    };
    Run(JobWriteFlash, 1, Write("image.bin", image));
    EXPECT_EQ(Log(), Joined({connected,
                             written,
                             {"Verifying", "Data mismatch at address 1F0",
                              "Microcontroller FF, file C"}}));

    const std::string hex = files.Path("broken.hex");
    std::ofstream(hex, std::ios::binary) << HexData(0x0000, {1, 2, 3}) << ":0300300002337A1F\n"
                                         << HexEnd;
    Run(JobWriteFlash, 1, hex);
    EXPECT_EQ(Log(), Joined({connected,
                             {"Cannot read the firmware file",
                              "Line 2: wrong checksum 1F, expected 1E"}}));

    Run(JobWriteEeprom, 1, files.Path("missing.bin"));
    ASSERT_EQ(headless::MessageBoxes().size(), 1u);
    EXPECT_EQ(headless::MessageBoxes()[0].text, "No file selected!");

    GuiSetState(ChipCombo, sim::ChipNamed("ATmega16U2"));
    Run(JobStartCode, 0, "");
    EXPECT_EQ(Log(), Lines{"ERROR - The selected microcontroller was not found."});
}

} // namespace
