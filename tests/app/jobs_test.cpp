/*
 * Runs the window's jobs end to end against a simulated USB bus and a headless GUI, and tests the
 * loading of firmware files by itself. A typical job test resets the simulators, attaches a
 * bootloader model, runs one job and then compares the log, the progress values, the path history,
 * the message boxes and the model's memory. The simulators and file faults are global state, so
 * they are reset before a new case, and models, faults and hooks must be in place before the job
 * starts. The last tests inject user input while a job runs and check that it is dropped.
 */
#include "bootloader_model.h"
#include "chip_catalogue.h"
#include "controls.h"
#include "dfu.h"
#include "dfu_requests.h"
#include "file_faults.h"
#include "firmware_file.h"
#include "gui_headless.h"
#include "main_window.h"
#include "path_history.h"
#include "sim_bus.h"
#include "startup.h"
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
    // The process id keeps parallel test processes apart. Clearing first removes what an ended
    // process with the same id may have left. It also means that two of these objects alive at
    // once in one process would wipe each other's files, so a fixture holds just one.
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
            // The inner block closes the stream, so the head is in the file before its size is
            // set.
            std::ofstream out(path, std::ios::binary);
            // Writes no more than `bytes`: a size of 1 with a five-byte head stores one byte.
            out.write(reinterpret_cast<const char*>(head.data()),
                      static_cast<std::streamsize>(std::min<std::uint64_t>(head.size(), bytes)));
        }
        // Growing a file this way fills the new part with zeros, so ten million bytes need no
        // buffer of that size.
        fs::resize_file(path, bytes);
        return path.string();
    }
    std::string Path(const std::string& name) const { return (root / name).string(); }

    fs::path root;
};

class FirmwareFileTest : public testing::Test {
  protected:
    // An armed fault is global, so it is cleared on both sides of a test; a failed ASSERT that
    // skips the disarming in a test body then cannot affect the next test.
    void SetUp() override { DisarmFileFaults(); }
    void TearDown() override { DisarmFileFaults(); }
    ScratchFiles files;
};

TEST_F(FirmwareFileTest, TakesTheWholeFileOfOneToNineMillionBytes) {
    // A reader that treated the file as text would trip over these bytes: 00 ends a C string, and
    // 1A ends text input on Windows.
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
        // For 1 and 5 bytes the last byte comes from the head (0C and 1A); for 9,999,999 it is one
        // of the zeros behind it.
        EXPECT_EQ(image->back(), bytes > head.size() ? 0 : head[bytes - 1]);
    }
}

TEST_F(FirmwareFileTest, RefusesWhatIsNoImageOfAcceptableSize) {
    struct Case {
        const char* what;
        std::string path;
    };
    // Together with the test above this puts the limit between 9,999,999 and 10,000,000 bytes. The
    // files are created while the array is initialised, before the loop runs.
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
        // Shows that the injected fault was hit; without the count, a load that failed for some
        // other reason would pass as well.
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
        // 7 * 256 is a multiple of 256, so the first term alone would repeat every 256 bytes. The
        // XOR with i >> 8 breaks that: index 0 gives 03, index 256 gives 02 and index 1024 gives
        // 07, so a block written in another block's place shows up.
        bytes[i] = static_cast<std::uint8_t>((i * 7 + 3) ^ (i >> 8));
    }
    return bytes;
}

// The lines of an open bootloader that identified itself.
Lines Connected(const std::string& chip, const std::string& version, const std::string& bootId,
                const std::string& signature) {
    // Seven lines with the two blank ones, a number that the test counting log events relies on.
    // `version` is just the part after "1.".
    return {"Связь с загрузчиком установлена",
            "",
            "Микроконтроллер - " + chip,
            "Версия загрузчика - 1." + version,
            "Boot ID - " + bootId,
            "Сигнатура - " + signature,
            ""};
}

const Lines Atmega32u4 = Connected("ATmega32U4", "00", "DC FB", "58 1E 95 87");

Lines Joined(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// A verified write runs the bar through two passes, one for writing and one for reading back, so
// its expected values are one pass repeated.
std::vector<int> Twice(const std::vector<int>& values) {
    std::vector<int> both = values;
    both.insert(both.end(), values.begin(), values.end());
    return both;
}

// The row serves both as the position in ChipCombo and as the chip number for Attach. The two
// agree because of the way Fresh fills the list.
const int Atmega32u4Row = sim::ChipNamed("ATmega32U4");

class JobsTest : public testing::Test {
  protected:
    void SetUp() override { Fresh(); }
    void TearDown() override { DisarmFileFaults(); }

    // An empty bus and the window as the program shows it, for the test or for one of its cases.
    void Fresh() {
        // The resets come first, since the rest builds on empty simulators: the window before its
        // list is filled, and the bus that Attach needs at the end. Tests with a table call Fresh
        // again for each case, although SetUp has already run it.
        DisarmFileFaults();
        headless::Reset();
        sim::Reset();
        // A failure here returns from Fresh only, not from a test that called it.
        ASSERT_EQ(DfuInitLibrary(), 1);
        BuildMainWindow(0, 0, 342, 330);
        // Auto takes position 0, so the chip rows, which count from 1, equal their positions in
        // the list.
        GuiAddItem(ChipCombo, "Auto");
        for (int chip = 1; chip <= CHIP_COUNT; ++chip) {
            GuiAddItem(ChipCombo, ChipName(chip));
        }
        GuiSetState(ChipCombo, Atmega32u4Row);
        bus = sim::AddBus();
    }
    // A chip whose memories hold zeros, so that an erase and what was written show.
    std::shared_ptr<sim::Bootloader> Attach(int chip, sim::BootloaderOptions options = {}) {
        // The returned pointer keeps the model alive after the device has left the bus, so a test
        // can still look at its memory and at how it was started.
        std::shared_ptr<sim::Bootloader> chipModel = sim::AttachBootloader(bus, chip, options);
        std::fill(chipModel->flash.begin(), chipModel->flash.end(), 0x00);
        std::fill(chipModel->eeprom.begin(), chipModel->eeprom.end(), 0x00);
        return chipModel;
    }

    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = files.Path(name);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // when its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Runs the job on a fresh log and bar, from a state an earlier job left behind.
    void Run(JobKind kind, int verify, const std::string& path) {
        // The job has to clear this line, as the expected logs do not contain it.
        GuiAddItem(LogList, "a line of the job before");
        GuiSetState(ProgressBar, 57);
        sim::ClearCalls();
        // Taken after the 57 was set, so the slice below holds only what the job itself did to the
        // bar.
        const std::size_t before = headless::ProgressValues().size();
        RunJob(kind, verify, path);
        progress.assign(headless::ProgressValues().begin() + static_cast<long>(before),
                        headless::ProgressValues().end());
        // Holds for successful and failing jobs alike, so tests that go through Run need no such
        // check of their own.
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
        // One value per change of the whole percentage, with blocks of 1024 bytes: 4096 bytes go
        // in steps of 25, and 3000 bytes give 34, 68 and 100 because the last block is shorter.
        // With 9,999,999 bytes a block is about 0.01 percent, so many blocks share one value.
        std::vector<int> progress;
    };
    // With Auto selected, an attached AT90USB647 is logged as AT90USB646, so the name comes from
    // the row that matched. The EEPROM case has no line about an erase.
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
        // Leaves at least 100 bytes behind the image for the check of the untouched rest, and
        // makes room for the 9,999,999 bytes.
        memory.resize(std::max(memory.size(), c.bytes + 100), 0x00);
        // Has to follow Fresh, which selects the ATmega32U4 row.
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
        // Flash still has the zeros from Attach; an erase would have turned them into FF.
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
        // Counts what the chip stored, which can be one block behind the bar: when the third block
        // is refused, 2048 bytes are stored while the bar already shows 75.
        std::size_t bytesWritten; // of the image, into Flash
        // Also true for the erase that answers with an error status and for the one that never
        // ends: the model's memory is FF there although the job failed.
        bool erased;
    };
    const Case cases[] = {
        {"identification fails: no identification lines, the job goes on",
         [](sim::BootloaderOptions& o) {
             // The expected log still ends with a successful verification, so the stall has to hit
             // the identification and be used up before the read-back.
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
             // Hits the first poll of the erase. The model has erased by then, but the job trusts
             // the status and stops before it writes anything, so the bar stays at 0.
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
             // The sum is the eleventh download. It falls on the second data block, so 1024 bytes
             // have arrived while the bar already shows 50.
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
        // The faults must be in the options before Attach, which takes them by value.
        c.arrange(options);
        std::shared_ptr<sim::Bootloader> chip = Attach(Atmega32u4Row, options);
        const Bytes image = Pattern(bytes);
        const std::string path = Write("image.bin", image);

        Run(JobWriteFlash, 1, path);

        EXPECT_EQ(Log(), c.log);
        EXPECT_EQ(progress, c.progress);
        EXPECT_EQ(History(), Lines{path});
        // Compares only the part that arrived; the check after it covers the rest, which is FF
        // after an erase and 00 if none took place.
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
    // Both bytes differ from what the hook below puts in the chip. The 0C also shows the number
    // format of the report, which prints it as C.
    image[0x1F0] = 0x0C;
    image[0x300] = 0x11;
    // The chip keeps two bytes of the first block as they were before.
    chip->memoryChanged = [&chip](MemoryKind kind, std::size_t offset, std::size_t length) {
        // Offset 0 with length 1024 picks out the write of the first block, so the bytes change
        // after the data has arrived and before verification reads them.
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
    // Both passes reach 100, so a difference does not cut the read-back short, even though only
    // the one at 1F0 is logged and the one at 300 is not.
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
            // A known entry shows two things at once: the bad path is not added, and the older one
            // is not lost.
            AddPathToHistory("/earlier.bin");

            Run(kind, 1, path);

            // Fatal, because the next two lines read the first box.
            ASSERT_EQ(headless::MessageBoxes().size(), 1u);
            EXPECT_EQ(headless::MessageBoxes()[0].title, "Tarvik 1.0");
            EXPECT_EQ(headless::MessageBoxes()[0].text, "Файл не выбран!");
            EXPECT_TRUE(Log().empty());
            EXPECT_EQ(progress, std::vector<int>{0});
            // No USB call at all means that the file is checked before the device is opened.
            // front() is evaluated only if this check fails, and then the list has an entry.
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
    // These files exist and are not empty, so they get past the check behind the message box and
    // fail only when they are loaded, after the chip has been identified.
    const Case cases[] = {
        {"ten million bytes", std::nullopt, 10'000'000},
        {"cannot be opened", FileFault::Open, 4096},
        {"cannot be read", FileFault::Read, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        std::shared_ptr<sim::Bootloader> chip = Attach(Atmega32u4Row);
        // Makes room for the ten million bytes, so the refusal comes from the file's size and not
        // from the chip's.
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
        // Flash still holds the zeros from Attach: the file is loaded before the erase. In the
        // other order a bad file would cost the chip its program with nothing to put in its place.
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
    // A chip other than the selected one gives the same line as an empty bus. With -1 no item is
    // selected, which is refused with a line of its own even though a chip is attached.
    const Case cases[] = {
        {"nothing selected", -1, true, "ОШИБКА - Неподдерживаемый тип микроконтроллра."},
        {"no bootloader attached", Atmega32u4Row, false,
         "ОШИБКА - Не найден выбранный микроконтроллер."},
        {"another chip attached", sim::ChipNamed("ATmega16U2"), true,
         "ОШИБКА - Не найден выбранный микроконтроллер."},
    };
    // Written once for all cases, as Fresh leaves the scratch directory alone. The path has to be
    // a good one, or the write jobs would stop at the message box before they try to open the
    // device.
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
    // The empty path would give a write job the message box; the last check shows that the start
    // job has none.
    Run(JobStartCode, 0, "");
    EXPECT_EQ(Log(), Joined({Atmega32u4, {"Программа успешно запущена"}}));
    // Tells a start from no start: the model in the failed start below still has -1 here.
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
    // The identification stays in the log, and the error line takes the place of the success line.
    EXPECT_EQ(Log(), Joined({Atmega32u4, {"ОШИБКА - Ошибка при отправке данных загрузчику."}}));
    EXPECT_EQ(chip->startForm, -1);
}

TEST_F(JobsTest, IdentificationBytesAreShownInTheirFormats) {
    struct Case {
        std::uint8_t version;
        const char* shown;
    };
    // The version byte is shown in decimal, padded to two digits and cut after two: 5 becomes 05,
    // 123 becomes 12 and 255 becomes 25.
    const Case cases[] = {{0, "1.00"}, {5, "1.05"}, {16, "1.16"}, {123, "1.12"}, {255, "1.25"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        Fresh();
        std::shared_ptr<sim::Bootloader> chip = Attach(Atmega32u4Row);
        // The version comes first, then the two bytes of the Boot ID. The values replace the
        // model's own after Attach and before the job reads them.
        chip->bootloaderInfo = {c.version, 0x01, 0x00};
        // The 0A and 00 show that these hex bytes keep their leading zero, unlike the byte values
        // in the report of a difference.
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
    // The hook runs inside the job, so each event is queued while the job is still busy. It holds
    // `posted` by reference, so the counter must live as long as the job.
    headless::OnItemAdded([&posted](int id, const std::string&) {
        if (id == LogList) {
            headless::PostPendingEvent(GuiEvent{GuiEvent::Control, WriteEepromButton});
            ++posted;
        }
    });
    Run(JobWriteFlash, 1, Write("image.bin", Pattern(2048)));
    // The twelve are seven lines of identification, one for the erase, two for writing and two for
    // verification.
    EXPECT_EQ(posted, 1 + 12); // at the earlier job's line, and at this one's twelve
    EXPECT_EQ(headless::DiscardedEvents(), posted);
    // An event left in the queue would be acted on by the event loop once the job is over.
    EXPECT_FALSE(GuiTakePendingEvent());
    EXPECT_EQ(Log().back(), "Успешная проверка данных");
}

TEST_F(JobsTest, ACloseAndAClickDuringAJobHaveNoEffectAndAlaterCloseEndsTheProgram) {
    std::shared_ptr<sim::Bootloader> chip = Attach(Atmega32u4Row);
    // While the chip answers, the person asks to close the window and clicks "Записать Flash".
    headless::OnItemAdded([](int id, const std::string& text) {
        // This line appears only if a bootloader was opened, so the hook fires in the first job
        // and not in the second, which leaves two events to be dropped.
        if (id == LogList && text == "Связь с загрузчиком установлена") {
            headless::PostPendingEvent(GuiEvent{GuiEvent::Close, -1});
            headless::PostPendingEvent(GuiEvent{GuiEvent::Control, WriteFlashButton});
        }
    });
    // Scripted input reaches the event loop between jobs and in this order, whereas the events
    // posted by the hook arrive while a job is running.
    headless::ScriptClick(StartButton);
    headless::ScriptClick(StartButton);
    headless::ScriptClose();
    // argv holds pointers to writable characters, so the name needs an array of its own, and the
    // list ends with a null pointer as it does for main.
    char name[] = "tarvik";
    char* argv[] = {name, nullptr};

    EXPECT_EQ(RunProgram(1, argv), 0);

    // Both clicks ran a start job, so the loop went on after the first; the Flash click would
    // have shown the message box, the path field being empty.
    EXPECT_TRUE(headless::MessageBoxes().empty());
    // The started application left the bus, so the second job found no bootloader.
    EXPECT_EQ(chip->startForm, 0);
    EXPECT_EQ(headless::DiscardedEvents(), 2);
    // Only the second job's line is left, because a job starts with an empty log.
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
        // The job is started by a click here, so its path comes from the field and not from an
        // argument as in Run.
        GuiSetText(PathCombo, Write("image.bin", Pattern(1024)));
        const int button = c.kind == JobStartCode ? StartButton : WriteFlashButton;
        int posted = 0;
        // Counts through a reference to `posted`. The hooks below refer to this lambda and to the
        // current case, so they may be called only while this pass of the loop lasts.
        const auto lateInput = [&posted, button] {
            headless::PostPendingEvent(GuiEvent{GuiEvent::Control, button});
            headless::PostPendingEvent(GuiEvent{GuiEvent::Close, -1});
            posted += 2;
        };
        sim::ObserveCalls([&lateInput](const sim::BusCall& call) {
            // A download without data is the transfer that starts the application; the commands
            // and blocks before it carry bytes.
            const bool startsTheApplication = call.name == "usb_control_msg" &&
                                              call.setup.request == DFU_DNLOAD &&
                                              call.setup.length == 0;
            if (startsTheApplication || call.name == "usb_close") {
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
        // The first click runs the job. The click on "..." comes after it and shows that the close
        // request made during the job did not end the loop; the last entry then does.
        headless::ScriptClick(button);
        headless::ScriptClick(BrowseButton);
        headless::ScriptDialogAnswer("");
        headless::ScriptClose();

        RunEventLoop();

        EXPECT_EQ(Log(), c.log) << "a second job ran";
        EXPECT_EQ(headless::DialogCalls().size(), 1u)
            << "the loop ended before the click on \"...\"";
        // Each moment posts two events. The start job has three moments, its last transfer, its
        // last log line and usb_close, which makes 6; the job with the unreadable file never
        // starts the application, which leaves 4.
        EXPECT_EQ(posted, c.kind == JobStartCode ? 6 : 4);
        EXPECT_EQ(headless::DiscardedEvents(), posted);
        // Run is not used here, so its check for open handles is repeated.
        EXPECT_EQ(sim::OpenHandleCount(), 0);
        EXPECT_EQ(FiredFileFaults(), c.fault ? 1 : 0);
    }
}

} // namespace
