// tarvik-cli's own lines have always been English, also beside the Russian lines of the jobs:
// every table takes these until a language has its own.
#pragma once

namespace cli_english {

inline constexpr const char* Usage = R"(Usage: tarvik-cli [OPTIONS] COMMAND
Programs USB microcontrollers through their factory DFU bootloader.

Commands:
  list                     every attached bootloader: BUS:DEVICE, product id, chip, and
                           why one cannot be opened
  info                     the bootloader's identification
  flash FILE               erase the chip, write FILE into Flash, read it back to compare
  eeprom FILE              write FILE into EEPROM, read it back to compare
  read flash|eeprom FILE   the application's Flash, or the EEPROM, into FILE
  verify flash|eeprom FILE read back and compare with FILE, nothing erased or written
  erase                    erase the whole chip
  start                    start the application in the chip
A FILE whose name ends in .hex, .ihx, .ihex or .eep is Intel HEX, any other a raw image.

Options:
  --chip NAME|auto         the chip by its name in any case; auto (the default) takes
                           whichever supported bootloader is attached
  --device BUS:DEVICE      the bootloader at that place, as list shows it
  --wait[=SECONDS]         wait for the bootloader to appear (without a limit by default)
  --all                    every attached bootloader of the chip, all at once;
                           read needs %p in FILE, replaced by each board's place (001-004)
  --jobs N                 --all: at most N boards at once
  --no-verify              flash, eeprom: no read-back
  --force                  flash: write into the bootloader's own area all the same
  --language ru|en         the language of the texts instead of the one the locale names
  -q, --quiet              nothing on the standard output, only failures on the standard error
  -v, --verbose            list: also the USB library that reaches each bootloader
  -h, --help               this help
  --version                the version

Exit status: 0 success, 1 bootloader or USB failure or a failed write to the standard
output or error, 2 usage error, 3 file problem, 4 no bootloader found, 5 verification
mismatch, 128+N stopped by signal N: 130 Ctrl-C, 129 a closed terminal, 143 SIGTERM.)";

inline constexpr const char* BootloaderOf = "bootloader of {chip}";
inline constexpr const char* BootloaderOfAny = "bootloader of any supported chip";
inline constexpr const char* BootloaderOfAt = "bootloader of {chip} at {place}";
inline constexpr const char* BootloaderOfAnyAt = "bootloader of any supported chip at {place}";
inline constexpr const char* Waiting = "Waiting for a {bootloader} (Ctrl-C to stop)";
inline constexpr const char* WaitingUpTo =
    "Waiting for a {bootloader} for up to {seconds} s (Ctrl-C to stop)";
inline constexpr const char* NoneAttached = "No {bootloader} is attached";
inline constexpr const char* BoardSkipped = "{board}  skipped";
inline constexpr const char* BoardOk = "{board}  ok";
inline constexpr const char* BoardFailed = "{board}  failed: {reason}";
inline constexpr const char* BoardStopped = "{board}  stopped: {reason}";
inline constexpr const char* BoardsDone = "{done} of {boards} boards done";
inline constexpr const char* FileProblem = "file problem";
inline constexpr const char* NotFound = "not found";
inline constexpr const char* Mismatch = "verification mismatch";
inline constexpr const char* BootloaderFailure = "bootloader or USB failure";
inline constexpr const char* StoppedWaiting = "Stopped while waiting";
inline constexpr const char* UsageError = "tarvik-cli: {error}";
inline constexpr const char* TryHelp = "Try 'tarvik-cli --help'.";
inline constexpr const char* ChipNeedsName = "--chip needs a chip name or auto";
inline constexpr const char* UnknownChip = "unknown chip: {chip}";
inline constexpr const char* DeviceNeedsPlace = "--device needs BUS:DEVICE as list shows it";
inline constexpr const char* WaitSeconds =
    "--wait takes whole seconds from 1 to {longest}: {given}";
inline constexpr const char* LanguageNeedsName = "--language needs one of {languages}";
inline constexpr const char* TakesNoValue = "{option} takes no value";
inline constexpr const char* UnknownOption = "unknown option: {option}";
inline constexpr const char* NoCommand = "no command given";
inline constexpr const char* UnknownCommand = "unknown command: {command}";
inline constexpr const char* NeedsMemory =
    "{command} needs the memory, flash or eeprom, and a FILE";
inline constexpr const char* NeedsFileAfterMemory = "{command} needs a FILE after the memory";
inline constexpr const char* NeedsFile = "{command} needs a FILE";
inline constexpr const char* UnexpectedOperand = "unexpected operand: {operand}";
inline constexpr const char* NoVerifyAlone = "--no-verify goes only with flash and eeprom";
inline constexpr const char* ListAlone =
    "list shows every bootloader; --all and --device do not go with it";
inline constexpr const char* AllOrDevice = "--all and --device exclude each other";
inline constexpr const char* ListedThrough = "{board}  through {library}";
inline constexpr const char* ListedNoAccess =
    "{board}  no access: install the udev rules (README, \"With a real board\"), plug it in again";
inline constexpr const char* ListedNoAccessWindows =
    "{board}  no access: another program may have it open; close it, plug the board in again";
inline constexpr const char* ListedRefused = "{board}  cannot be opened: {error}";
inline constexpr const char* ListedRefusedUnexplained =
    "{board}  cannot be opened: {library} gives no reason";
// One library's look at a board that several saw, joined by "; " after ListedRefused's colon.
inline constexpr const char* LibraryRefused = "{library}: {error}";
inline constexpr const char* LibraryRefusedUnexplained = "{library}: no reason given";
inline constexpr const char* LibraryNoAccess = "{library}: no access";
inline constexpr const char* LibraryOpens = "{library}: opens it";
inline constexpr const char* ForceAlone = "--force goes only with flash";
inline constexpr const char* ReadAllNeedsPlace =
    "read with --all needs %p in the FILE name, which each board's place replaces "
    "(backup-%p.bin gives backup-001-004.bin)";
inline constexpr const char* PlaceAmbiguous =
    "several bootloaders are attached, so %p names none: choose one with --device, or read "
    "every one with --all";
inline constexpr const char* JobsCount =
    "--jobs takes a number of boards from 1 to {most}: {given}";
inline constexpr const char* JobsWithoutAll = "--jobs goes only with --all";
inline constexpr const char* OutputFailed = "tarvik-cli: a write to the standard output failed";
inline constexpr const char* ErrorOutputFailed = "tarvik-cli: a write to the standard error failed";

} // namespace cli_english
