#include "bootloader_model.h"
#include "bus_log.h"
#include "chip_options.h"
#include "intel_hex_writer.h"
#include "interrupt.h"
#include "job_lines.h"
#include "sim_bus.h"
#include "tarvik_cli.h"
#include "test_clock.h"
#include "test_console.h"
#include "test_language.h"
#include "usb_transport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Lines as the terminal shows them, each ended by a line feed.
std::string Text(std::initializer_list<std::vector<std::string>> parts) {
    std::string text;
    for (const auto& part : parts) {
        for (const std::string& line : part) {
            text += line + "\n";
        }
    }
    return text;
}

const std::vector<std::string> Atmega32u4 = Connected("ATmega32U4", "00", "DC FB", "58 1E 95 87");
const std::vector<std::string> Xmega128a1u =
    Connected("ATxmega128A1U", "02", "00 00", "1E 97 4C 00");
const std::vector<std::string> Atmega16u2 = Connected("ATmega16U2", "00", "DC FB", "58 1E 94 89");
const std::vector<std::string> At32uc3a = Connected("AT32UC3A", "01", "00 00", "1E 2F F8 00");
const std::vector<std::string> Erased = {"Память успешно очищена"};
const std::vector<std::string> FlashWritten = {"Начало прошивки Flash",
                                               "Прошивка успешно завершна"};
const std::vector<std::string> EepromWritten = {"Начало прошивки EEPROM",
                                                "Прошивка успешно завершна"};
const std::vector<std::string> Verified = {"Начало проверки", "Успешная проверка данных"};
const std::string NotFound = "ОШИБКА - Не найден выбранный микроконтроллер.\n";

#ifdef _WIN32
constexpr int HangUp = 1; // what a closed console counts as
#else
constexpr int HangUp = SIGHUP;
#endif

// What one write block changes at most; the erase changes the whole memory at once.
constexpr std::size_t BlockBytes = 1024;

Bytes Pattern(std::size_t length) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 7 + 3) ^ (i >> 8));
    }
    return bytes;
}

// The lines of `text` that begin with `prefix`, without it, in their order.
std::vector<std::string> LinesOf(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) {
            lines.push_back(line.substr(prefix.size()));
        }
    }
    return lines;
}

std::vector<std::string> Lines(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> lines;
    for (const auto& part : parts) {
        lines.insert(lines.end(), part.begin(), part.end());
    }
    return lines;
}

// Threads that wait at the meeting until `expected` of them are there; the last one to come
// first runs `onMeeting`. A sequential run would never bring them together: after a while the
// wait gives up, and `met` tells whether they did meet.
struct Meeting {
    explicit Meeting(int count, std::function<void()> action = nullptr)
        : expected(count), onMeeting(std::move(action)) {}

    void Arrive() {
        std::unique_lock<std::mutex> locked(lock);
        if (++arrived == expected) {
            met = true;
            if (onMeeting) {
                onMeeting();
            }
            all.notify_all();
            return;
        }
        all.wait_for(locked, std::chrono::seconds(20), [this] { return arrived >= expected; });
    }

    std::mutex lock;
    std::condition_variable all;
    int expected;
    int arrived = 0;
    bool met = false;
    std::function<void()> onMeeting;
};

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class CliTest : public testing::Test {
  protected:
    CliTest() : root(fs::temp_directory_path() / ("tarvik-cli-" + std::to_string(getpid()))) {}

    void SetUp() override { Fresh(); }
    void TearDown() override { fs::remove_all(root); }

    // An empty bus, an empty terminal, a clock at 0 and the files the command lines name.
    void Fresh(bool errorIsTerminal = false) {
        sim::Reset();
        bus = sim::AddBus();
        chips.clear();
        console::Reset(errorIsTerminal);
        fakeclock::Reset();
        fs::remove_all(root);
        fs::create_directories(root);
        Write("image.bin", Pattern(4096));
        Write("eeprom.epp", Pattern(700));
        Write("big.bin", Pattern(32 * 1024 + 1));
        Write("full.bin", Pattern(32 * 1024));
        Write("app.bin", Pattern(28 * 1024)); // the ATmega32U4's Flash below its bootloader
        Write("empty.bin", {});
    }

    // The chips as the drop-in library takes them: "ATmega32U4,ATxmega128A1U:protected".
    void Attach(const std::string& list) {
        std::vector<sim::ChipEntry> entries;
        std::string error;
        ASSERT_TRUE(sim::ParseChipList(list, entries, error)) << error;
        for (const sim::ChipEntry& entry : entries) {
            chips.push_back(sim::AttachBootloader(bus, entry.chip, entry.options));
        }
    }

    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = Path(name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string Path(const std::string& name) const { return (root / name).string(); }

    // The command line split at blanks, "{name}" standing for the scratch file of that name.
    int Run(const std::string& line) {
        std::vector<std::string> arguments;
        std::istringstream in(line);
        for (std::string word; in >> word;) {
            if (word.size() > 2 && word.front() == '{' && word.back() == '}') {
                word = Path(word.substr(1, word.size() - 2));
            }
            arguments.push_back(word);
        }
        sim::ClearCalls();
        const int status = RunCli(arguments);
        EXPECT_EQ(sim::OpenHandleCount(), 0) << "the device was left open";
        return status;
    }

    // The scratch directory's path in the output, written as {}.
    std::string Shown(std::string text) const {
        const std::string dir = root.string() + static_cast<char>(fs::path::preferred_separator);
        for (std::size_t at = text.find(dir); at != std::string::npos; at = text.find(dir)) {
            text.replace(at, dir.size(), "{}");
        }
        return text;
    }

    bool Sent(const std::string& call) const {
        for (const sim::BusCall& c : sim::Calls()) {
            if (sim::FormatCall(c).find(call) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    fs::path root;
    int bus = 0;
    std::vector<std::shared_ptr<sim::Bootloader>> chips;
};

struct Case {
    const char* chips;
    const char* line;
    int status;
    std::string out;
    std::string err;
};

TEST_F(CliTest, EachCommandOptionAndExitStatus) {
    const Case cases[] = {
        // list: bus order, the id in hex, the chip; the chosen name for a shared id.
        {"ATmega32U4,ATxmega128A1U", "list", 0,
         "001:001  2FF4  ATmega32U4\n001:002  2FED  ATxmega128A1U\n", ""},
        {"ATmega32U4,ATxmega128A1U", "list --chip atxmega128a1u", 0,
         "001:002  2FED  ATxmega128A1U\n", ""},
        {"AT90USB647", "list", 0, "001:001  2FF9  AT90USB646\n", ""},
        {"AT90USB647", "list --chip AT90USB647", 0, "001:001  2FF9  AT90USB647\n", ""},
        {"", "list", 4, "", "No bootloader of any supported chip is attached\n"},
        {"ATmega32U4", "list --chip atmega16u2", 4, "",
         "No bootloader of ATmega16U2 is attached\n"},
        {"ATmega32U4", "list -q", 0, "", ""},
        // info and the choice of chip and place.
        {"ATmega32U4", "info", 0, Text({Atmega32u4}), ""},
        {"ATmega32U4,ATxmega128A1U", "info --chip ATXMEGA128A1U", 0, Text({Xmega128a1u}), ""},
        {"ATmega32U4,ATxmega128A1U", "info --device 1:2", 0, Text({Xmega128a1u}), ""},
        {"ATmega32U4,ATxmega128A1U", "--device 001:001 info", 0, Text({Atmega32u4}), ""},
        {"ATmega32U4,ATxmega128A1U", "info --device 1:3", 4, "", NotFound},
        {"ATmega32U4,ATxmega128A1U", "info --device 1:2 --chip atmega32u4", 4, "", NotFound},
        {"ATmega32U4", "info --chip atmega16u2", 4, "", NotFound},
        {"", "info", 4, "", NotFound},
        {"ATmega32U4", "info -q", 0, "", ""},
        {"ATmega32U4", "-q info --chip atmega16u2", 4, "", NotFound},
        {"ATmega32U4:mute-status=1", "info", 1, "", "ОШИБКА - Загрузчик не ответил на запрос.\n"},
        // The 3rd request is the first of the identification: info has nothing to show.
        {"ATmega32U4:stall=3", "info", 1, "Связь с загрузчиком установлена\n",
         "ОШИБКА - Ошибка при отправке данных загрузчику.\n"},
        // The 2nd status request answers the first identification byte: refused, it leaves no
        // error code behind.
        {"ATmega32U4:status=2/10/10", "info", 1, "Связь с загрузчиком установлена\n",
         "ОШИБКА - Загрузчик отказал в чтении идентификации.\n"},
        // flash and eeprom.
        {"ATmega32U4", "flash {image.bin}", 0, Text({Atmega32u4, Erased, FlashWritten, Verified}),
         ""},
        {"ATmega32U4", "flash --no-verify {image.bin}", 0, Text({Atmega32u4, Erased, FlashWritten}),
         ""},
        {"ATmega32U4", "flash --chip atmega32u4 {app.bin}", 0,
         Text({Atmega32u4, Erased, FlashWritten, Verified}), ""},
        // The whole Flash reaches into the bootloader's 4 KB at its top.
        {"ATmega32U4", "flash --chip atmega32u4 {full.bin}", 3, Text({Atmega32u4}),
         "Прошивка заходит в область загрузчика 7000-7FFF: адреса 7000-7FFF\n"},
        {"ATmega32U4", "flash --force {full.bin}", 0,
         Text({Atmega32u4, Erased, FlashWritten, Verified}), ""},
        {"ATmega32U4", "eeprom {eeprom.epp}", 0, Text({Atmega32u4, EepromWritten, Verified}), ""},
        {"ATmega32U4", "eeprom {eeprom.epp} --no-verify", 0, Text({Atmega32u4, EepromWritten}), ""},
        {"ATmega32U4", "flash -q {image.bin}", 0, "", ""},
        {"ATmega32U4", "flash {missing.bin}", 3, "", "Файл не выбран!\n"},
        {"ATmega32U4", "flash {empty.bin}", 3, "", "Файл не выбран!\n"},
        {"ATmega32U4", "eeprom {}", 3, "", "Файл не выбран!\n"},
        {"ATmega32U4", "flash {big.bin}", 3, Text({Atmega32u4}),
         "Прошивка не помещается в память Flash: 32769 байт при 32768 байт в микроконтроллере\n"},
        {"ATmega32U4", "eeprom {image.bin}", 3, Text({Atmega32u4}),
         "Прошивка не помещается в память EEPROM: 4096 байт при 1024 байт в микроконтроллере\n"},
        {"AT32UC3A", "eeprom {eeprom.epp}", 3, Text({At32uc3a}),
         "Прошивка не помещается в память EEPROM: 700 байт при 0 байт в микроконтроллере\n"},
        {"ATmega32U4:erase-refused", "flash {image.bin}", 1, Text({Atmega32u4}),
         "Ошистка памяти ОШИБКА - Память защищена.\n"},
        {"ATmega32U4:block-error=2", "flash {image.bin}", 1,
         Text({Atmega32u4, Erased, {"Начало прошивки Flash"}}),
         "ОШИБКА - Ошибка функции статуса.\n"},
        {"ATmega32U4:protected", "flash {image.bin}", 1,
         Text({Atmega32u4, Erased, FlashWritten, {"Начало проверки"}}),
         "ОШИБКА - Память защищена.\n"},
        // read.
        {"ATmega32U4", "read flash {out.bin}", 0,
         Text({Atmega32u4, {"Начало чтения Flash", "Чтение успешно завершено"}}), ""},
        {"ATmega32U4", "read eeprom {out.hex}", 0,
         Text({Atmega32u4, {"Начало чтения EEPROM", "Чтение успешно завершено"}}), ""},
        {"ATmega32U4:protected", "read flash {out.bin}", 1,
         Text({Atmega32u4, {"Начало чтения Flash"}}), "ОШИБКА - Память защищена.\n"},
        // The folder is found missing before the chip is read.
        {"ATmega32U4", "read flash {no/such/dir/out.bin}", 3, Text({Atmega32u4}),
         "Не удалось записать файл {}no/such/dir/out.bin\n"},
        {"AT32UC3A", "read eeprom {out.bin}", 1, Text({At32uc3a}),
         "В микроконтроллере нет памяти EEPROM\n"},
        // erase and start.
        {"ATmega32U4", "erase", 0, Text({Atmega32u4, Erased}), ""},
        {"ATmega32U4:erase-refused", "erase", 1, Text({Atmega32u4}),
         "Ошистка памяти ОШИБКА - Память защищена.\n"},
        {"ATmega32U4", "start", 0, Text({Atmega32u4, {"Программа успешно запущена"}}), ""},
        // The 24th request is the start command.
        {"ATmega32U4:stall=24", "start", 1, Text({Atmega32u4}),
         "ОШИБКА - Ошибка при отправке данных загрузчику.\n"},
        // What needs no bootloader.
        {"ATmega32U4", "bogus", 2, "",
         "tarvik-cli: unknown command: bogus\nTry 'tarvik-cli --help'.\n"},
        {"ATmega32U4", "flash", 2, "",
         "tarvik-cli: flash needs a FILE\nTry 'tarvik-cli --help'.\n"},
        {"ATmega32U4", "--version", 0, "tarvik-cli 1.0\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chips) + " | " + c.line);
        Fresh();
        Attach(c.chips);
        EXPECT_EQ(Run(c.line), c.status);
        EXPECT_EQ(Shown(console::Out()), c.out);
        EXPECT_EQ(Shown(console::Err()), c.err);
    }
}

// A board that cannot be opened is listed with the reason, and the list goes on; libusb-1.0
// tells a refused access (on Linux a device node that is not writable, on Windows a board that
// another program holds) apart, libusb-0.1 gives no reason. --verbose names the library that
// reaches each board.
TEST_F(CliTest, ListTellsWhyABoardCannotBeOpened) {
    const bool libusb1 = std::string(UsbBindings().front()->name) == "libusb-1.0";
    const std::string library = UsbBindings().front()->name;
    // The fix for a refused access: on Linux the device node's rules, on Windows another program.
#ifdef _WIN32
    const std::string noAccess =
        "  no access: another program may have it open; close it, plug the board in again";
#else
    const std::string noAccess =
        "  no access: install the udev rules (README, \"With a real board\"), plug it in again";
#endif
    const std::string refused =
        libusb1 ? noAccess : "  cannot be opened: libusb-0.1 gives no reason";
    struct Case {
        const char* line;
        std::string out;
    };
    const Case cases[] = {
        {"list", "001:001  2FF4  ATmega32U4\n001:002  2FED  ATxmega128A1U" + refused + "\n"},
        {"list --verbose", "001:001  2FF4  ATmega32U4  through " + library +
                               "\n001:002  2FED  ATxmega128A1U  through " + library + refused +
                               "\n"},
        {"-v list --chip atxmega128a1u",
         "001:002  2FED  ATxmega128A1U  through " + library + refused + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Fresh();
        Attach("ATmega32U4,ATxmega128A1U:no-access");
        EXPECT_EQ(Run(c.line), 0); // the boards are there
        EXPECT_EQ(console::Out(), c.out);
        EXPECT_EQ(console::Err(), "");
        // Each board was opened and closed again, and nothing was sent to it.
        for (const sim::BusCall& call : sim::Calls()) {
            EXPECT_NE(call.name, Usb().control);
        }
    }
    Fresh();
    Attach("ATmega32U4:no-access");
    EXPECT_EQ(Run("info"), 1); // the job itself fails as before
}

// --language en: the job's lines in English; tarvik-cli's own were English before.
TEST_F(CliTest, WithLanguageEnTheJobsAreToldInEnglish) {
    InLanguage defaultAfterwards("ru"); // --language stays in force after RunCli
    const std::string connected = "Connected to the bootloader\n"
                                  "\n"
                                  "Microcontroller - ATmega32U4\n"
                                  "Bootloader version - 1.00\n"
                                  "Boot ID - DC FB\n"
                                  "Signature - 58 1E 95 87\n"
                                  "\n";
    const Case cases[] = {
        {"ATmega32U4", "--language en flash {image.bin}", 0,
         connected + "Chip erased\nWriting Flash\nWriting complete\nVerifying\n"
                     "Verification successful\n",
         ""},
        {"ATmega32U4", "flash {big.bin} --language=en", 3, connected,
         "The firmware does not fit into Flash: 32769 bytes, the microcontroller has 32768\n"},
        {"ATmega32U4:erase-refused", "--language en erase", 1, connected,
         "Chip erase ERROR - The memory is protected.\n"},
        {"ATmega32U4", "--language en read eeprom {no/such/dir/out.bin}", 3, connected,
         "Cannot write the file {}no/such/dir/out.bin\n"},
        {"ATmega32U4", "--language en flash {full.bin}", 3, connected,
         "The firmware reaches into the bootloader's area 7000-7FFF: addresses 7000-7FFF\n"},
        {"", "--language en info", 4, "", "ERROR - The selected microcontroller was not found.\n"},
        {"", "--language en list", 4, "", "No bootloader of any supported chip is attached\n"},
        {"ATmega32U4", "--language de info", 2, "",
         "tarvik-cli: --language needs one of ru, en\nTry 'tarvik-cli --help'.\n"},
        // And back: the Russian lines as ever.
        {"ATmega32U4", "--language ru erase", 0, Text({Atmega32u4, Erased}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chips) + " | " + c.line);
        Fresh();
        Attach(c.chips);
        EXPECT_EQ(Run(c.line), c.status);
        EXPECT_EQ(Shown(console::Out()), c.out);
        EXPECT_EQ(Shown(console::Err()), c.err);
    }
}

TEST_F(CliTest, HelpShowsTheUsageWithoutTouchingTheBus) {
    EXPECT_EQ(Run("--help"), 0);
    EXPECT_EQ(console::Out().rfind("Usage: tarvik-cli [OPTIONS] COMMAND\n", 0), 0u);
    EXPECT_NE(console::Out().find("\n  read flash|eeprom FILE "), std::string::npos);
    EXPECT_NE(console::Out().find("130 Ctrl-C, 129 a closed terminal, 143 SIGTERM.\n"),
              std::string::npos);
    EXPECT_EQ(console::Err(), "");
    EXPECT_TRUE(sim::Calls().empty());
}

TEST_F(CliTest, FlashAndEepromLeaveTheImageInTheChip) {
    Attach("ATmega32U4");
    const Bytes image = ReadFile(Path("image.bin"));
    ASSERT_EQ(Run("flash --chip atmega32u4 {image.bin}"), 0);
    const Bytes& flash = chips[0]->flash;
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    EXPECT_TRUE(std::all_of(flash.begin() + 4096, flash.end(), [](auto b) { return b == 0xFF; }));
    ASSERT_EQ(Run("eeprom {eeprom.epp}"), 0);
    const Bytes eeprom = ReadFile(Path("eeprom.epp"));
    EXPECT_TRUE(std::equal(eeprom.begin(), eeprom.end(), chips[0]->eeprom.begin()));
}

// Nothing is erased or written when the image is larger than the memory.
TEST_F(CliTest, RefusesAnOversizedImageBeforeTheErase) {
    Attach("ATmega32U4,ATxmega128A1U");
    std::fill(chips[0]->flash.begin(), chips[0]->flash.end(), 0x5A);
    EXPECT_EQ(Run("flash {big.bin}"), 3);
    EXPECT_FALSE(Sent("[04 00 FF]")) << "erased";
    EXPECT_TRUE(std::all_of(chips[0]->flash.begin(), chips[0]->flash.end(),
                            [](auto b) { return b == 0x5A; }));
    EXPECT_EQ(chips[0]->writeBlocks, 0);
    // The same image fits the XMEGA's 128 KB.
    EXPECT_EQ(Run("flash --device 1:2 {big.bin}"), 0);
}

TEST_F(CliTest, MismatchEndsWithItsOwnStatus) {
    Attach("ATmega32U4");
    std::shared_ptr<sim::Bootloader> chip = chips[0];
    chip->memoryChanged = [&chip](MemoryKind kind, std::size_t offset, std::size_t length) {
        if (kind == MemoryFlash && offset == 0 && length == 1024) {
            chip->flash[0x1F0] = static_cast<std::uint8_t>(~chip->flash[0x1F0]);
        }
    };
    EXPECT_EQ(Run("flash {image.bin}"), 5);
    EXPECT_EQ(console::Out(), Text({Atmega32u4, Erased, FlashWritten, {"Начало проверки"}}));
    const Bytes image = ReadFile(Path("image.bin"));
    char expected[80];
    std::snprintf(expected, sizeof expected, "В микроконтроллере %X  в буфере %X\n",
                  static_cast<unsigned>(static_cast<std::uint8_t>(~image[0x1F0])),
                  static_cast<unsigned>(image[0x1F0]));
    EXPECT_EQ(console::Err(), "Несовпадение данных по адресу 1F0\n" + std::string(expected));
}

// What read gives back is the application's Flash or the EEPROM, raw or as Intel HEX, and flash
// takes it back.
TEST_F(CliTest, ReadGivesTheApplicationsMemoryAndFlashTakesItBack) {
    Attach("ATmega32U4,ATmega32U4");
    constexpr std::size_t application = 0x7000; // below the bootloader's 4 KB
    const Bytes image = Pattern(chips[0]->flash.size());
    const Bytes applicationBytes(image.begin(), image.begin() + application);
    chips[0]->flash = image;
    chips[0]->eeprom = Pattern(chips[0]->eeprom.size());
    ASSERT_EQ(Run("read flash --device 1:1 {flash.bin}"), 0);
    EXPECT_EQ(ReadFile(Path("flash.bin")), applicationBytes);
    ASSERT_EQ(Run("read eeprom --device 1:1 {eeprom.hex}"), 0);
    const Bytes hex = ReadFile(Path("eeprom.hex"));
    EXPECT_EQ(std::string(hex.begin(), hex.end()), IntelHexText(chips[0]->eeprom));

    ASSERT_EQ(Run("flash --device 1:2 {flash.bin}"), 0);
    const auto applicationOf = [&](const std::shared_ptr<sim::Bootloader>& chip) {
        return Bytes(chip->flash.begin(), chip->flash.begin() + application);
    };
    EXPECT_EQ(applicationOf(chips[1]), applicationBytes);

    // Through Intel HEX: the application's Flash, and the EEPROM, which is not erased before.
    std::fill(chips[1]->flash.begin(), chips[1]->flash.end(), 0x00);
    ASSERT_EQ(Run("read flash --device 1:1 {flash.hex}"), 0);
    ASSERT_EQ(Run("flash --device 1:2 {flash.hex}"), 0);
    EXPECT_EQ(applicationOf(chips[1]), applicationBytes);
    ASSERT_EQ(Run("eeprom --device 1:2 {eeprom.hex}"), 0);
    EXPECT_EQ(chips[1]->eeprom, chips[0]->eeprom);
}

// An AVR32 part's Flash is written at the Flash base of its toolchains, and read back from the
// application's start above the bootloader's 8 KB.
TEST_F(CliTest, AnAvr32FlashGoesThroughIntelHexAtItsFlashBase) {
    Attach("AT32UC3B,AT32UC3B");
    chips[0]->flash = Pattern(chips[0]->flash.size());
    ASSERT_EQ(Run("read flash --device 1:1 {uc3b.hex}"), 0);
    const Bytes hex = ReadFile(Path("uc3b.hex"));
    EXPECT_EQ(std::string(hex.begin(), hex.begin() + 25), ":0200000480007A\n:10200000");
    ASSERT_EQ(Run("flash --device 1:2 {uc3b.hex}"), 0);
    EXPECT_TRUE(std::equal(chips[1]->flash.begin() + 0x2000, chips[1]->flash.end(),
                           chips[0]->flash.begin() + 0x2000));
    EXPECT_TRUE(std::all_of(chips[1]->flash.begin(), chips[1]->flash.begin() + 0x2000,
                            [](auto b) { return b == 0xFF; }));
}

TEST_F(CliTest, RefusesAnIntelHexFileThatIsWrongOrTooLarge) {
    Attach("ATmega32U4");
    std::fill(chips[0]->flash.begin(), chips[0]->flash.end(), 0x5A);
    const std::string wrong = ":0400000001020304F1\n:00000001FF\n"; // checksum F1, not F2
    Write("wrong.hex", Bytes(wrong.begin(), wrong.end()));
    EXPECT_EQ(Run("flash {wrong.hex}"), 3);
    EXPECT_EQ(console::Out(), Text({Atmega32u4}));
    EXPECT_EQ(console::Err().rfind("Не удалось прочитать файл прошивки\n", 0), 0u)
        << console::Err();
    // One byte just past the 32 KB of Flash.
    const std::string beyond = IntelHexText({0x01}, 32 * 1024);
    Write("beyond.hex", Bytes(beyond.begin(), beyond.end()));
    console::Reset();
    EXPECT_EQ(Run("flash {beyond.hex}"), 3);
    EXPECT_EQ(console::Err(), "Прошивка не помещается в память Flash: 32769 байт при 32768 байт в "
                              "микроконтроллере\n");
    EXPECT_FALSE(Sent("[04 00 FF]")) << "erased";
    EXPECT_TRUE(std::all_of(chips[0]->flash.begin(), chips[0]->flash.end(),
                            [](auto b) { return b == 0x5A; }));
}

TEST_F(CliTest, DrawsTheProgressBarOnlyOnATerminal) {
    Fresh(true);
    Attach("ATmega32U4");
    ASSERT_EQ(Run("flash --no-verify {image.bin}"), 0);
    EXPECT_EQ(console::Out(), Text({Atmega32u4, Erased, FlashWritten}));
    const std::string bar = "\r[" + std::string(0, '#') + std::string(40, '-') + "]   0%" + "\r[" +
                            std::string(10, '#') + std::string(30, '-') + "]  25%" + "\r[" +
                            std::string(20, '#') + std::string(20, '-') + "]  50%" + "\r[" +
                            std::string(30, '#') + std::string(10, '-') + "]  75%" + "\r[" +
                            std::string(40, '#') + "] 100%" + "\n";
    EXPECT_EQ(console::Err(), bar);

    Fresh(true);
    Attach("ATmega32U4");
    ASSERT_EQ(Run("flash -q {image.bin}"), 0);
    EXPECT_EQ(console::Err(), "");
}

// Several boards share one bar: the slowest board's and how many are done, blanked out before
// every line and at the end, so that no bar is left between the lines.
TEST_F(CliTest, AllDrawsOneBarForEveryBoard) {
    Fresh(true);
    Attach("ATmega32U4,ATmega32U4");
    ASSERT_EQ(Run("--all flash --no-verify {image.bin}"), 0);
    const std::string err = console::Err();
    const std::string first = "\r[" + std::string(40, '-') + "]   0%  0 of 2 boards done";
    EXPECT_EQ(err.rfind(first, 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), std::string::npos);
    const std::string blank = "\r" + std::string(first.size() - 1, ' ') + "\r";
    ASSERT_GE(err.size(), blank.size());
    EXPECT_EQ(err.substr(err.size() - blank.size()), blank);
    EXPECT_EQ(LinesOf(console::Out(), "001:002  "),
              Lines({Atmega32u4, Erased, FlashWritten, {"ATmega32U4  ok"}}));
}

TEST_F(CliTest, WaitsForAChipThatAppearsAfterAFewPolls) {
    fakeclock::OnPause([this](int pauses) {
        if (pauses == 3) {
            Attach("ATmega32U4");
        }
    });
    EXPECT_EQ(Run("--wait --chip atmega32u4 flash {image.bin}"), 0);
    EXPECT_EQ(fakeclock::Pauses(), 3);
    EXPECT_EQ(fakeclock::Now(), 750); // a look every 250 ms
    EXPECT_EQ(console::Err(), "Waiting for a bootloader of ATmega32U4 (Ctrl-C to stop)\n");
    EXPECT_EQ(console::Out(), Text({Atmega32u4, Erased, FlashWritten, Verified}));
}

TEST_F(CliTest, WaitsOnlyForTheChosenChipAndPlace) {
    Attach("ATmega16U2");
    fakeclock::OnPause([this](int pauses) {
        if (pauses == 2) {
            Attach("ATmega32U4");
        }
    });
    EXPECT_EQ(Run("--wait=10 --device 1:2 info"), 0);
    EXPECT_EQ(fakeclock::Pauses(), 2);
    EXPECT_EQ(console::Err(),
              "Waiting for a bootloader of any supported chip at 1:2 for up to 10 s (Ctrl-C to "
              "stop)\n");
}

TEST_F(CliTest, GivesUpWaitingWhenTheTimeIsUp) {
    Attach("ATmega16U2");
    EXPECT_EQ(Run("--wait=2 --chip atmega32u4 info"), 4);
    EXPECT_EQ(fakeclock::Now(), 2000);
    EXPECT_EQ(fakeclock::Pauses(), 8);
    EXPECT_EQ(console::Err(),
              "Waiting for a bootloader of ATmega32U4 for up to 2 s (Ctrl-C to stop)\n" + NotFound);
    EXPECT_EQ(console::Out(), "");
}

TEST_F(CliTest, CtrlCEndsTheWaitWithoutOpeningAnything) {
    fakeclock::OnPause([](int pauses) {
        if (pauses == 2) {
            NoteInterrupt(SIGINT);
        }
    });
    EXPECT_EQ(Run("--wait flash {image.bin}"), 130);
    EXPECT_EQ(fakeclock::Pauses(), 2);
    EXPECT_EQ(console::Err(), "Waiting for a bootloader of any supported chip (Ctrl-C to stop)\n"
                              "Stopped while waiting\n");
    for (const sim::BusCall& call : sim::Calls()) {
        EXPECT_NE(call.name, Usb().open);
    }
}

// Each board's lines keep their order and carry its place; the summary names the error line.
TEST_F(CliTest, AllRunsOnEveryBoardOfTheChipAndSumsUp) {
    Attach("ATmega16U2,ATmega32U4,ATmega16U2:block-error=2,ATmega16U2");
    EXPECT_EQ(Run("--all --chip atmega16u2 flash {image.bin}"), 1);
    const std::string out = console::Out();
    const std::string summary = "\n001:001  ATmega16U2  ok\n"
                                "001:003  ATmega16U2  failed: ОШИБКА - Ошибка функции статуса.\n"
                                "001:004  ATmega16U2  ok\n";
    ASSERT_GE(out.size(), summary.size());
    EXPECT_EQ(out.substr(out.size() - summary.size()), summary);
    const std::string jobs = out.substr(0, out.size() - summary.size());
    const std::vector<std::string> done = Lines({Atmega16u2, Erased, FlashWritten, Verified});
    const std::vector<std::string> failed = Lines({Atmega16u2, Erased, {"Начало прошивки Flash"}});
    EXPECT_EQ(LinesOf(jobs, "001:001  "), done);
    EXPECT_EQ(LinesOf(jobs, "001:003  "), failed);
    EXPECT_EQ(LinesOf(jobs, "001:004  "), done);
    // Nothing else, and every line whole.
    EXPECT_EQ(LinesOf(jobs, "").size(), 2 * done.size() + failed.size());
    EXPECT_EQ(console::Err(), "001:003  ОШИБКА - Ошибка функции статуса.\n");
    const Bytes image = ReadFile(Path("image.bin"));
    for (const int board : {0, 3}) {
        EXPECT_TRUE(std::equal(image.begin(), image.end(), chips[board]->flash.begin())) << board;
    }
    EXPECT_EQ(chips[1]->writeBlocks, 0) << "the ATmega32U4 was written";
}

// The boards are written at the same time, as many at once as --jobs lets.
TEST_F(CliTest, AllRunsTheBoardsAtOnceAsManyAsJobsLets) {
    for (const auto& [line, boards, atOnce] : {std::tuple{"--all flash {image.bin}", 3, 3},
                                               std::tuple{"--all --jobs 2 flash {image.bin}", 4, 2},
                                               std::tuple{"--all --jobs=1 erase", 2, 1}}) {
        SCOPED_TRACE(line);
        Fresh();
        std::string list = "ATmega32U4";
        for (int i = 1; i < boards; ++i) {
            list += ",ATmega32U4";
        }
        Attach(list);
        Meeting meeting(atOnce);
        std::mutex lock;
        int mostOpen = 0;
        sim::ObserveCalls([&](const sim::BusCall& call) {
            if (call.name == Usb().control && call.setup.request == 1 && !call.data.empty() &&
                (call.data[0] == 0x01 || call.data[0] == 0x04)) {
                // A write block or the erase: a board in the middle of its job.
                const std::lock_guard<std::mutex> locked(lock);
                mostOpen = std::max(mostOpen, sim::OpenHandleCount());
            }
        });
        for (auto& chip : chips) {
            chip->memoryChanged = [&meeting, first = true](MemoryKind, std::size_t,
                                                           std::size_t) mutable {
                if (std::exchange(first, false)) {
                    meeting.Arrive();
                }
            };
        }
        EXPECT_EQ(Run(line), 0);
        EXPECT_TRUE(meeting.met);
        EXPECT_EQ(mostOpen, atOnce);
    }
}

TEST_F(CliTest, AllWithAutoTakesTheKindListedFirst) {
    Attach("ATxmega128A1U,ATmega32U4,ATxmega128A1U");
    EXPECT_EQ(Run("erase --all -q"), 0);
    EXPECT_EQ(console::Out(), "");
    EXPECT_TRUE(Sent("[04 00 FF]"));
    EXPECT_EQ(Run("erase --all"), 0);
    EXPECT_NE(console::Out().find("\n001:001  ATxmega128A1U  ok\n001:003  ATxmega128A1U  ok\n"),
              std::string::npos);
    EXPECT_EQ(Run("erase --all --chip atmega16u2"), 4);
}

// A stop request at a point of the job: the job stops before the next transfer, says what the
// chip holds, and the status is 128 + the signal's number.
TEST_F(CliTest, AStopRequestEndsTheJobBetweenTwoTransfers) {
    enum class At { WriteBlock, Upload, IdentificationByte };
    struct StopCase {
        const char* chips;
        const char* line;
        At at;
        int nth;
        int signal;
        std::vector<std::string> out;
        std::string err;
        int writeBlocks;
    };
    const std::string partlyFlash =
        "Остановлено: Flash очищена и записана не полностью, запишите прошивку снова\n";
    const StopCase cases[] = {
        {"ATmega32U4", "flash {image.bin}", At::WriteBlock, 2, SIGINT,
         Lines({Atmega32u4, Erased, {"Начало прошивки Flash"}}), partlyFlash, 2},
        {"ATmega32U4", "flash {image.bin}", At::Upload, 2, SIGTERM,
         Lines({Atmega32u4, Erased, FlashWritten, {"Начало проверки"}}),
         "Остановлено: прошивка записана, но не проверена\n", 4},
        {"ATmega32U4", "flash {image.bin}", At::WriteBlock, 4, HangUp,
         Lines({Atmega32u4, Erased, FlashWritten}),
         "Остановлено: прошивка записана, но не проверена\n", 4},
        {"ATxmega128A1U", "eeprom {eeprom2k.epp}", At::WriteBlock, 1, HangUp,
         Lines({Xmega128a1u, {"Начало прошивки EEPROM"}}),
         "Остановлено: EEPROM записана не полностью, запишите её снова\n", 1},
        {"ATmega32U4", "flash {image.bin}", At::IdentificationByte, 1, SIGINT, Lines({Atmega32u4}),
         "Остановлено: микроконтроллер не изменён\n", 0},
        {"ATmega32U4", "read flash {out.bin}", At::Upload, 3, SIGTERM,
         Lines({Atmega32u4, {"Начало чтения Flash"}}), "Остановлено: микроконтроллер не изменён\n",
         0},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " at " + std::to_string(c.nth));
        Fresh();
        Write("eeprom2k.epp", Pattern(2048)); // two blocks
        Attach(c.chips);
        int seen = 0;
        const int signal = c.signal;
        const int nth = c.nth;
        if (c.at == At::WriteBlock) {
            chips[0]->memoryChanged = [&seen, nth, signal](MemoryKind, std::size_t,
                                                           std::size_t length) {
                if (length <= BlockBytes && ++seen == nth) {
                    NoteInterrupt(signal);
                }
            };
        } else {
            const int length = c.at == At::Upload ? 1024 : 1;
            sim::ObserveCalls([&seen, nth, signal, length](const sim::BusCall& call) {
                if (call.name == Usb().control && call.setup.request == 2 &&
                    call.setup.length == length && ++seen == nth) {
                    NoteInterrupt(signal);
                }
            });
        }
        EXPECT_EQ(Run(c.line), 128 + c.signal);
        EXPECT_EQ(LinesOf(console::Out(), ""), c.out);
        EXPECT_EQ(console::Err(), c.err);
        EXPECT_EQ(chips[0]->writeBlocks, c.writeBlocks);
        EXPECT_EQ(sim::FormatCall(sim::Calls().back()), Usb().close);
        const Bytes image = ReadFile(Path("image.bin"));
        if (c.writeBlocks == 2) {
            EXPECT_TRUE(std::equal(image.begin(), image.begin() + 2048, chips[0]->flash.begin()));
            EXPECT_TRUE(std::all_of(chips[0]->flash.begin() + 2048, chips[0]->flash.end(),
                                    [](auto b) { return b == 0xFF; }));
        }
        EXPECT_FALSE(fs::exists(Path("out.bin")));
        CatchInterrupt(); // forgotten again, for the next case
    }
}

TEST_F(CliTest, AllStopsBetweenBoardsOnCtrlC) {
    Attach("ATmega32U4,ATmega32U4,ATmega32U4");
    sim::ObserveCalls([](const sim::BusCall& call) {
        if (call.name == Usb().close && call.device == 0) {
            NoteInterrupt(SIGINT);
        }
    });
    EXPECT_EQ(Run("flash --all --jobs 1 {image.bin}"), 130);
    const std::string out = console::Out();
    EXPECT_NE(out.find("\n001:001  ATmega32U4  ok\n001:002  ATmega32U4  skipped\n"
                       "001:003  ATmega32U4  skipped\n"),
              std::string::npos);
    EXPECT_EQ(LinesOf(out, "001:002  "), std::vector<std::string>{"ATmega32U4  skipped"});
    EXPECT_EQ(chips[1]->writeBlocks, 0);
    EXPECT_EQ(chips[2]->writeBlocks, 0);
    CatchInterrupt();
}

// Every board at work stops at its next block, and each says what its chip holds.
TEST_F(CliTest, AllStopsEveryRunningBoard) {
    Attach("ATmega32U4,ATmega32U4,ATmega32U4");
    Meeting meeting(3, [] { NoteInterrupt(SIGTERM); });
    for (auto& chip : chips) {
        chip->memoryChanged = [&meeting](MemoryKind, std::size_t, std::size_t length) {
            if (length <= BlockBytes) {
                meeting.Arrive();
            }
        };
    }
    EXPECT_EQ(Run("flash --all {image.bin}"), 143);
    EXPECT_TRUE(meeting.met);
    const std::string stopped =
        "Остановлено: Flash очищена и записана не полностью, запишите прошивку снова";
    for (const char* place : {"001:001", "001:002", "001:003"}) {
        EXPECT_EQ(LinesOf(console::Err(), std::string(place) + "  "),
                  std::vector<std::string>{stopped});
        EXPECT_NE(console::Out().find(std::string(place) + "  ATmega32U4  stopped: " + stopped),
                  std::string::npos);
    }
    for (auto& chip : chips) {
        EXPECT_EQ(chip->writeBlocks, 1);
    }
    CatchInterrupt();
}

// A write that fails on the standard output or error fails a run that went well, and is told
// on the standard error when that still takes it.
TEST_F(CliTest, AFailedWriteFailsTheRun) {
    struct WriteCase {
        const char* chips;
        const char* line;
        bool outFails;
        bool errFails;
        int status;
        std::string err;
    };
    const std::string outFailed = "tarvik-cli: a write to the standard output failed\n";
    const WriteCase cases[] = {
        {"ATmega32U4", "list", true, false, 1, outFailed},
        {"ATmega32U4", "info", true, false, 1, outFailed},
        {"ATmega32U4", "--version", true, false, 1, outFailed},
        {"ATmega32U4", "flash {image.bin}", true, false, 1, outFailed},
        {"ATmega32U4", "flash --all {image.bin}", true, false, 1, outFailed},
        {"ATmega32U4", "info -q", true, false, 0, ""},
        {"ATmega32U4", "info --chip atmega16u2", false, true, 4, ""},
        {"ATmega32U4:block-error=1", "flash {image.bin}", true, false, 1,
         "ОШИБКА - Ошибка функции статуса.\n" + outFailed},
        {"", "list", false, true, 4, ""},
        {"ATmega32U4", "info", true, true, 1, ""},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(std::string(c.chips) + " | " + c.line);
        Fresh();
        Attach(c.chips);
        if (c.outFails) {
            console::FailOut();
        }
        if (c.errFails) {
            console::FailErr();
        }
        EXPECT_EQ(Run(c.line), c.status);
        EXPECT_EQ(console::Out(), "");
        EXPECT_EQ(console::Err(), c.err);
    }
}

// Reading every board into one name would leave only the last board's memory.
TEST_F(CliTest, ReadWithAllNeedsThePlaceInTheFileName) {
    Attach("ATmega32U4,ATmega32U4");
    chips[0]->flash = Pattern(chips[0]->flash.size());
    EXPECT_EQ(Run("--all read flash {backup.bin}"), 2);
    EXPECT_EQ(console::Out(), "");
    EXPECT_EQ(console::Err(),
              "tarvik-cli: read with --all needs %p in the FILE name, which each board's place "
              "replaces (backup-%p.bin gives backup-001-004.bin)\nTry 'tarvik-cli --help'.\n");
    EXPECT_TRUE(sim::Calls().empty()) << "the bus was looked at";
    EXPECT_FALSE(fs::exists(Path("backup.bin")));

    EXPECT_EQ(Run("--all read flash {backup-%p.bin}"), 0) << console::Err();
    const Bytes first = ReadFile(Path("backup-001-001.bin"));
    const Bytes second = ReadFile(Path("backup-001-002.bin"));
    EXPECT_EQ(first, Bytes(chips[0]->flash.begin(), chips[0]->flash.begin() + 0x7000));
    EXPECT_EQ(second, Bytes(0x7000, 0xFF));

    // One board: the place of the one that is read.
    EXPECT_EQ(Run("read eeprom --device 1:2 {%p-eeprom.hex}"), 0);
    EXPECT_TRUE(fs::exists(Path("001-002-eeprom.hex")));
    console::Reset();
    EXPECT_EQ(Run("read eeprom --chip atmega32u4 {any-%p.hex}"), 2);
    EXPECT_EQ(console::Err(),
              "tarvik-cli: several bootloaders are attached, so %p names none: choose one with "
              "--device, or read every one with --all\n");
    Fresh();
    Attach("ATmega16U2,ATmega32U4");
    EXPECT_EQ(Run("read eeprom --chip atmega32u4 {any-%p.hex}"), 0);
    EXPECT_TRUE(fs::exists(Path("any-001-002.hex")));
}

// The temporary file has a short name of its own, so that any name the folder takes can be
// written; a folder that takes no file is found so before the chip is read.
TEST_F(CliTest, ReadWritesAnyValidNameAndChecksTheFolderFirst) {
    Attach("ATmega32U4");
    chips[0]->eeprom = Pattern(chips[0]->eeprom.size());
    for (const std::size_t length : {200, 235, 250, 255}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'n') + ".bin";
        EXPECT_EQ(Run("read eeprom {" + name + "}"), 0) << console::Err();
        EXPECT_EQ(ReadFile(Path(name)), chips[0]->eeprom);
        EXPECT_EQ(Run("read eeprom {" + name + "}"), 0) << "replacing it";
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 6 + 4)
        << "a temporary file was left behind";

    for (const char* name : {"no/such/dir/out.bin", "image.bin/out.bin"}) {
        SCOPED_TRACE(name);
        console::Reset();
        EXPECT_EQ(Run("read flash {" + std::string(name) + "}"), 3);
        EXPECT_EQ(Shown(console::Out()), Text({Atmega32u4}));
        EXPECT_EQ(Shown(console::Err()), "Не удалось записать файл {}" + std::string(name) + "\n");
        EXPECT_FALSE(Sent("[03 00 00 00 03 FF]")) << "the chip was read";
    }
}

#ifndef _WIN32
// A link that another user planted in a shared folder such as /tmp is not followed, as the
// system would not follow it for `echo x > /tmp/backup.bin`.
TEST_F(CliTest, ReadDoesNotFollowALinkPlantedInASharedFolder) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root gives a link to another user: CI runs as root";
    }
    Attach("ATmega32U4");
    const Bytes victim = ReadFile(Path("image.bin"));
    fs::create_directories(root / "tmp");
    ASSERT_EQ(chmod((root / "tmp").c_str(), 01777), 0);
    fs::create_symlink(Path("image.bin"), root / "tmp" / "backup.bin");
    constexpr uid_t Planter = 4242;
    ASSERT_EQ(lchown((root / "tmp" / "backup.bin").c_str(), Planter, static_cast<gid_t>(-1)), 0);

    EXPECT_EQ(Run("read flash {tmp/backup.bin}"), 3);
    EXPECT_EQ(console::Out(), Text({Atmega32u4}));
    EXPECT_EQ(Shown(console::Err()),
              "Не удалось записать файл {}tmp/backup.bin\nЭто символическая ссылка другого "
              "пользователя в общей папке: система не открывает файл по ней, и программа тоже\n");
    EXPECT_EQ(ReadFile(Path("image.bin")), victim);
    EXPECT_FALSE(Sent("[03 00 00 00 03 FF]")) << "the chip was read";

    // The user's own link there is followed.
    ASSERT_EQ(lchown((root / "tmp" / "backup.bin").c_str(), 0, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(Run("read flash {tmp/backup.bin}"), 0);
    EXPECT_EQ(ReadFile(Path("image.bin")), Bytes(0x7000, 0xFF));
    EXPECT_TRUE(fs::is_symlink(root / "tmp" / "backup.bin"));
}
#endif

// A row that covers parts of several sizes: the signature names the part, whose Flash the fit
// check and read take.
TEST_F(CliTest, TheSignatureGivesTheSizeOfASmallerPartOfTheRow) {
    Attach("AT32UC3A");
    chips[0]->signature = {0x1F, 0x1E, 0xE2, 0x00}; // AT32UC3A0128
    chips[0]->flash.assign(128 * 1024, 0x5A);
    EXPECT_EQ(Run("read flash {uc3a.bin}"), 0) << console::Err();
    EXPECT_EQ(ReadFile(Path("uc3a.bin")), Bytes(120 * 1024, 0x5A));

    Write("fits.bin", Pattern(120 * 1024));
    Write("beyond.bin", Pattern(120 * 1024 + 1));
    EXPECT_EQ(Run("flash {beyond.bin}"), 3);
    EXPECT_EQ(console::Err(), "Прошивка не помещается в память Flash: 131073 байт при 131072 "
                              "байт в микроконтроллере\n");
    EXPECT_FALSE(Sent("[04 00 FF]")) << "erased";
    EXPECT_EQ(Run("flash {fits.bin}"), 0) << console::Err();
}

// The AVR32 bootloader's first 8 KB: a raw image goes above them, an Intel HEX image below the
// application's start is refused unless forced.
TEST_F(CliTest, AnAvr32ImageStartsAboveTheBootloader) {
    Attach("AT32UC3A");
    const Bytes image = ReadFile(Path("image.bin"));
    ASSERT_EQ(Run("flash {image.bin}"), 0) << console::Err();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), chips[0]->flash.begin() + 0x2000));
    EXPECT_TRUE(std::all_of(chips[0]->flash.begin(), chips[0]->flash.begin() + 0x2000,
                            [](auto b) { return b == 0xFF; }));
    ASSERT_EQ(Run("read flash {back.bin}"), 0);
    const Bytes back = ReadFile(Path("back.bin"));
    ASSERT_EQ(back.size(), chips[0]->flash.size() - 0x2000);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), back.begin()));

    const std::string low = IntelHexText(Pattern(0x100), 0x80001F80);
    Write("low.hex", Bytes(low.begin(), low.end()));
    console::Reset();
    EXPECT_EQ(Run("flash {low.hex}"), 3);
    EXPECT_EQ(
        console::Err(),
        "Прошивка заходит в область загрузчика 80000000-80001FFF: адреса 80001F80-80001FFF\n");
    EXPECT_FALSE(Sent("[04 00 FF]")) << "erased";
    EXPECT_EQ(Run("flash --force {low.hex}"), 0);
    EXPECT_EQ(chips[0]->flash[0x1F80], Pattern(0x100)[0]);
}

// Against a bootloader that keeps its own section at the top of Flash: read leaves it out, so
// that the dump goes back in; an image reaching into it is refused before the erase, and forced
// it fails there after the erase.
TEST_F(CliTest, TheAvr8BootloadersSectionIsNeitherReadNorWritten) {
    Attach("ATmega32U4:boot-area");
    const Bytes code(chips[0]->flash.begin() + 0x7000, chips[0]->flash.end());
    std::copy_n(Pattern(0x7000).begin(), 0x7000, chips[0]->flash.begin());
    ASSERT_EQ(Run("read flash {dump.bin}"), 0);
    EXPECT_EQ(ReadFile(Path("dump.bin")), Pattern(0x7000));
    ASSERT_EQ(Run("flash {dump.bin}"), 0) << console::Err();
    EXPECT_TRUE(std::equal(code.begin(), code.end(), chips[0]->flash.begin() + 0x7000));

    console::Reset();
    EXPECT_EQ(Run("flash {full.bin}"), 3);
    EXPECT_EQ(console::Err(),
              "Прошивка заходит в область загрузчика 7000-7FFF: адреса 7000-7FFF\n");
    EXPECT_FALSE(Sent("[04 00 FF]")) << "erased";
    console::Reset();
    EXPECT_EQ(Run("flash --force {full.bin}"), 1);
    EXPECT_EQ(console::Out(), Text({Atmega32u4, Erased, {"Начало прошивки Flash"}}));
    EXPECT_EQ(console::Err(), "ОШИБКА - Ошибка функции статуса.\n");
}

// Against the UC3 bootloader that drops writes into its first 8 KB: a raw image lands above
// them and verifies.
TEST_F(CliTest, AnAvr32RawImageVerifiesAboveTheProtectedBootloader) {
    Attach("AT32UC3A:bootprot");
    EXPECT_EQ(Run("flash {image.bin}"), 0) << console::Err();
    EXPECT_EQ(console::Out(), Text({At32uc3a, Erased, FlashWritten, Verified}));
    const Bytes image = ReadFile(Path("image.bin"));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), chips[0]->flash.begin() + 0x2000));
    ASSERT_EQ(Run("read flash {back.bin}"), 0);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), ReadFile(Path("back.bin")).begin()));
}

// The UC3 bootloader answers one-byte reads above address 0 of its identification wrongly.
TEST_F(CliTest, TheUc3IdentificationIsRightDespiteThePointerDefect) {
    Attach("AT32UC3A:pointer-defect");
    EXPECT_EQ(Run("info"), 0);
    EXPECT_EQ(console::Out(), Text({At32uc3a}));
}

TEST_F(CliTest, VerifyComparesWithoutErasingOrWriting) {
    Attach("ATmega32U4");
    ASSERT_EQ(Run("flash {image.bin}"), 0);
    ASSERT_EQ(Run("eeprom {eeprom.epp}"), 0);
    console::Reset();
    EXPECT_EQ(Run("verify flash {image.bin}"), 0);
    EXPECT_EQ(console::Out(), Text({Atmega32u4, Verified}));
    EXPECT_FALSE(Sent("[04 00 FF]")) << "erased";
    const int written = chips[0]->writeBlocks;

    // Only the file's own bytes count: a HEX file of one range in the middle.
    const Bytes image = ReadFile(Path("image.bin"));
    const std::string middle = IntelHexText(Bytes(image.begin() + 100, image.begin() + 300), 100);
    Write("middle.hex", Bytes(middle.begin(), middle.end()));
    chips[0]->flash[99] = 0x00;
    chips[0]->flash[300] = 0x00;
    EXPECT_EQ(Run("verify flash {middle.hex}"), 0);
    chips[0]->flash[99] = image[99];
    chips[0]->flash[300] = image[300];

    chips[0]->flash[0x1F0] = static_cast<std::uint8_t>(~image[0x1F0]);
    console::Reset();
    EXPECT_EQ(Run("verify flash {image.bin}"), 5);
    EXPECT_EQ(console::Out(), Text({Atmega32u4, {"Начало проверки"}}));
    char expected[80];
    std::snprintf(expected, sizeof expected, "В микроконтроллере %X  в буфере %X\n",
                  static_cast<unsigned>(static_cast<std::uint8_t>(~image[0x1F0])),
                  static_cast<unsigned>(image[0x1F0]));
    EXPECT_EQ(console::Err(), "Несовпадение данных по адресу 1F0\n" + std::string(expected));

    EXPECT_EQ(Run("verify eeprom {eeprom.epp}"), 0);
    chips[0]->eeprom[5] ^= 0xFF;
    EXPECT_EQ(Run("verify eeprom {eeprom.epp}"), 5);
    EXPECT_EQ(Run("verify flash {missing.bin}"), 3);
    EXPECT_EQ(Run("verify flash {big.bin}"), 3);
    EXPECT_EQ(chips[0]->writeBlocks, written) << "written";
}

// The chip would get the text itself, and the read-back would call it good.
TEST_F(CliTest, RefusesIntelHexTextUnderARawName) {
    Attach("ATmega32U4");
    const std::string hex = IntelHexText(Pattern(64));
    Write("fw.hex.txt", Bytes(hex.begin(), hex.end()));
    EXPECT_EQ(Run("flash {fw.hex.txt}"), 3);
    EXPECT_EQ(console::Out(), Text({Atmega32u4}));
    EXPECT_EQ(console::Err(), "Не удалось прочитать файл прошивки\nФайл содержит текст Intel "
                              "HEX, а не образ памяти: дайте ему имя с расширением .hex\n");
    EXPECT_FALSE(Sent("[04 00 FF]")) << "erased";
    EXPECT_EQ(chips[0]->writeBlocks, 0);
}

#ifndef _WIN32
// The first Ctrl-C is only noted; the second ends the program the default way.
void PressCtrlCTwice() {
    CatchInterrupt();
    std::raise(SIGINT);
    std::fprintf(stderr, "noted=%d\n", Interrupted() ? 1 : 0);
    std::raise(SIGINT);
    std::exit(0);
}

// A hang-up, then a termination request: the first one is the one told.
void HangUpThenTerminate() {
    CatchInterrupt();
    std::raise(SIGHUP);
    std::fprintf(stderr, "noted=%d\n", InterruptSignal());
    std::raise(SIGTERM);
    std::exit(0);
}

// A broken pipe is no signal to end on.
void BreakAPipe() {
    CatchInterrupt();
    std::raise(SIGPIPE);
    std::fprintf(stderr, "still here\n");
    std::exit(0);
}

TEST(CliInterruptDeathTest, TheFirstCtrlCIsNotedTheSecondEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(PressCtrlCTwice(), testing::KilledBySignal(SIGINT), "noted=1");
    EXPECT_EXIT(HangUpThenTerminate(), testing::KilledBySignal(SIGTERM), "noted=1\n");
    EXPECT_EXIT(BreakAPipe(), testing::ExitedWithCode(0), "still here");
    CatchInterrupt();
    EXPECT_FALSE(Interrupted());
    std::raise(SIGTERM);
    EXPECT_TRUE(Interrupted());
    EXPECT_EQ(InterruptSignal(), SIGTERM);
    CatchInterrupt(); // armed again and forgotten, for the tests after this one
    EXPECT_FALSE(Interrupted());
}
#endif

} // namespace
