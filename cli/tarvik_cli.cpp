#include "tarvik_cli.h"

#include "chip_catalogue.h"
#include "command_line.h"
#include "dfu.h"
#include "exit_status.h"
#include "interrupt.h"
#include "jobs.h"
#include "no_access_text.h"
#include "tarvik_version.h"
#include "terminal_output.h"
#include "texts.h"
#include "wait_clock.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <system_error>
#include <thread>

namespace {

constexpr int PollMilliseconds = 250;

std::string PlaceText(const DfuBootloaderPlace& board) {
    return board.bus + ":" + board.device;
}

// A listed bootloader that the options choose.
bool Chosen(const DfuBootloaderPlace& board, const CliOptions& options) {
    return (options.chip == 0 || board.productId == ChipProductId(options.chip)) &&
           (!options.device || SamePlace(*options.device, board.bus, board.device));
}

std::vector<DfuBootloaderPlace> ChosenBootloaders(const CliOptions& options) {
    std::vector<DfuBootloaderPlace> chosen;
    for (const DfuBootloaderPlace& board : DfuListBootloaders()) {
        if (Chosen(board, options)) {
            chosen.push_back(board);
        }
    }
    return chosen;
}

// The name a listed bootloader goes by: the chosen chip's, else the catalogue's for its id.
std::string BoardName(const DfuBootloaderPlace& board, const CliOptions& options) {
    return ChipName(options.chip != 0 ? options.chip : board.chip);
}

// "bootloader of ATmega32U4 at 001:004", "bootloader of any supported chip".
std::string WantedBootloader(const CliOptions& options) {
    const bool any = options.chip == 0;
    const std::string chip = any ? std::string() : ChipName(options.chip);
    if (!options.device) {
        return any ? UserText(TextId::CliBootloaderOfAny)
                   : UserText(TextId::CliBootloaderOf, {{"chip", chip}});
    }
    const std::string place = options.device->bus + ":" + options.device->device;
    return UserText(any ? TextId::CliBootloaderOfAnyAt : TextId::CliBootloaderOfAt,
                    {{"chip", chip}, {"place", place}});
}

enum class WaitEnd { Present, TimedOut, Stopped };

// Looks at the bus until a chosen bootloader is on it, the time is up or Ctrl-C comes.
WaitEnd WaitForBootloader(const CliOptions& options) {
    NoteLine(
        options.waitSeconds
            ? UserText(TextId::CliWaitingUpTo, {{"bootloader", WantedBootloader(options)},
                                                {"seconds", std::to_string(*options.waitSeconds)}})
            : UserText(TextId::CliWaiting, {{"bootloader", WantedBootloader(options)}}));
    const std::int64_t start = MonotonicMilliseconds();
    for (;;) {
        if (!ChosenBootloaders(options).empty()) {
            return WaitEnd::Present;
        }
        if (Interrupted()) {
            return WaitEnd::Stopped;
        }
        if (options.waitSeconds &&
            MonotonicMilliseconds() - start >= std::int64_t{*options.waitSeconds} * 1000) {
            return WaitEnd::TimedOut;
        }
        PauseMilliseconds(PollMilliseconds);
    }
}

// "libusb-1.0: Operation not supported": what one of several libraries that saw a board gives.
std::string LibraryTold(const std::string& library, DfuAccess access, const std::string& error) {
    switch (access) {
    case DfuAccessible:
        return UserText(TextId::CliLibraryOpens, {{"library", library}});
    case DfuNoAccess:
        return UserText(TextId::CliLibraryNoAccess, {{"library", library}});
    case DfuOpenRefused:
        break;
    }
    return error.empty()
               ? UserText(TextId::CliLibraryRefusedUnexplained, {{"library", library}})
               : UserText(TextId::CliLibraryRefused, {{"library", library}, {"error", error}});
}

// The line of a listed bootloader, with the reason when this user cannot open it; where more
// than one library saw it (Windows), what each of them gives.
std::string AccessTold(const std::string& line, const DfuBootloaderPlace& board) {
    const DfuPlaceAccess access = DfuCheckAccess(board);
    switch (access.access) {
    case DfuAccessible:
        return line;
    case DfuNoAccess:
        return UserText(NoAccessText(), {{"board", line}});
    case DfuOpenRefused:
        break;
    }
    if (!access.otherLibraries.empty()) {
        std::string told = LibraryTold(board.library, access.access, access.libraryError);
        for (const DfuLibraryAccess& other : access.otherLibraries) {
            told += "; " + LibraryTold(other.library, other.access, other.libraryError);
        }
        return UserText(TextId::CliListedRefused, {{"board", line}, {"error", told}});
    }
    if (access.libraryError.empty()) {
        return UserText(TextId::CliListedRefusedUnexplained,
                        {{"board", line}, {"library", board.library}});
    }
    return UserText(TextId::CliListedRefused, {{"board", line}, {"error", access.libraryError}});
}

int List(const CliOptions& options) {
    const std::vector<DfuBootloaderPlace> boards = ChosenBootloaders(options);
    if (boards.empty()) {
        ProblemLine(UserText(TextId::CliNoneAttached, {{"bootloader", WantedBootloader(options)}}));
        return ExitNotFound;
    }
    for (const DfuBootloaderPlace& board : boards) {
        char productId[5];
        std::snprintf(productId, sizeof productId, "%04X", static_cast<unsigned>(board.productId));
        std::string line = PlaceText(board) + "  " + productId + "  " + BoardName(board, options);
        if (options.verbose) {
            line =
                UserText(TextId::CliListedThrough, {{"board", line}, {"library", board.library}});
        }
        TellLine(AccessTold(line, board));
    }
    return ExitSuccess;
}

JobKind KindOf(const CliOptions& options) {
    switch (options.command) {
    case CliCommand::Flash:
        return JobWriteFlash;
    case CliCommand::Eeprom:
        return JobWriteEeprom;
    case CliCommand::Read:
        return options.eeprom ? JobReadEeprom : JobReadFlash;
    case CliCommand::Verify:
        return options.eeprom ? JobVerifyEeprom : JobVerifyFlash;
    case CliCommand::Erase:
        return JobErase;
    case CliCommand::Start:
        return JobStartCode;
    default:
        return JobIdentify;
    }
}

int StatusOf(JobOutcome outcome) {
    switch (outcome) {
    case JobOutcome::Done:
        return ExitSuccess;
    case JobOutcome::FileProblem:
        return ExitFileProblem;
    case JobOutcome::NotFound:
        return ExitNotFound;
    case JobOutcome::Mismatch:
        return ExitMismatch;
    case JobOutcome::Stopped:
        return ExitStoppedBy(InterruptSignal());
    case JobOutcome::BootloaderFailure:
        break;
    }
    return ExitBootloaderFailure;
}

std::string FailureText(int status) {
    switch (status) {
    case ExitFileProblem:
        return UserText(TextId::CliFileProblem);
    case ExitNotFound:
        return UserText(TextId::CliNotFound);
    case ExitMismatch:
        return UserText(TextId::CliMismatch);
    default:
        return UserText(TextId::CliBootloaderFailure);
    }
}

// The file of the job at that place: for read, every %p replaced by the place, as list shows it
// but with a dash ("001-004"), which every file system takes.
std::string FileAt(const CliOptions& options, const std::string& bus, const std::string& device) {
    std::string file = options.file;
    if (!FileNamesPlace(options)) {
        return file;
    }
    const std::string place = bus + "-" + device;
    const std::string mark = PlaceMark;
    for (std::size_t at = file.find(mark); at != std::string::npos;
         at = file.find(mark, at + place.size())) {
        file.replace(at, mark.size(), place);
    }
    return file;
}

// The job at the place of the bus and device ("" for both: wherever the chip choice finds it);
// asListed: the place as the last scan of the bus found it, without a new one.
int RunAt(const CliOptions& options, const std::string& bus, const std::string& device,
          bool asListed = false) {
    JobRequest request;
    request.kind = KindOf(options);
    request.chip = options.chip;
    request.verify = options.verify ? 1 : 0;
    request.path = FileAt(options, bus, device);
    request.bus = bus;
    request.device = device;
    request.asListed = asListed;
    request.fitToChip = true;
    request.force = options.force;
    return StatusOf(PerformJob(request));
}

int RunOne(const CliOptions& options) {
    if (!options.device) {
        // A name with the place needs the board before the open: the one attached, or the
        // user says which.
        if (FileNamesPlace(options)) {
            const std::vector<DfuBootloaderPlace> boards = ChosenBootloaders(options);
            if (boards.size() > 1) {
                ProblemLine(UserText(TextId::CliUsageError,
                                     {{"error", UserText(TextId::CliPlaceAmbiguous)}}));
                return ExitUsage;
            }
            if (boards.size() == 1) {
                return RunAt(options, boards.front().bus, boards.front().device);
            }
        }
        return RunAt(options, "", "");
    }
    // The place as the library names it, when a chosen bootloader is there.
    BusPlace place = *options.device;
    for (const DfuBootloaderPlace& board : ChosenBootloaders(options)) {
        place = {board.bus, board.device};
    }
    return RunAt(options, place.bus, place.device);
}

constexpr int NotStarted = -1; // a board whose job a stop request kept from starting

// The results of the boards' jobs, by their order on the bus, run by `threads` threads at once.
// The bus was scanned before, and is not scanned again while the jobs run.
std::vector<int> RunBoards(const CliOptions& options, const std::vector<DfuBootloaderPlace>& boards,
                           std::size_t threads) {
    std::vector<int> results(boards.size(), NotStarted);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t board = next++; board < boards.size(); board = next++) {
            if (Interrupted()) {
                continue;
            }
            OutputForBoard(static_cast<int>(board));
            results[board] = RunAt(options, boards[board].bus, boards[board].device, true);
            BoardEnded(static_cast<int>(board));
        }
    };
    std::vector<std::thread> running;
    for (std::size_t i = 0; i < threads; ++i) {
        try {
            running.emplace_back(work);
        } catch (const std::system_error&) {
            break; // the system gives no more threads: the ones running share out the boards
        }
    }
    if (running.empty()) {
        work();
    }
    for (std::thread& thread : running) {
        thread.join();
    }
    return results;
}

// A board's summary line: its place and chip in `board`, and the line that says why it failed.
std::string SummaryLine(const std::string& board, int result, const std::string& failureLine) {
    if (result == ExitSuccess) {
        return UserText(TextId::CliBoardOk, {{"board", board}});
    }
    if (result == NotStarted) {
        return UserText(TextId::CliBoardSkipped, {{"board", board}});
    }
    const std::string reason = failureLine.empty() ? FailureText(result) : failureLine;
    return UserText(result >= ExitSignalBase ? TextId::CliBoardStopped : TextId::CliBoardFailed,
                    {{"board", board}, {"reason", reason}});
}

// The job on every chosen bootloader at once; with auto, of the kind that the bus lists first.
int RunOnAll(const CliOptions& options) {
    std::vector<DfuBootloaderPlace> boards = ChosenBootloaders(options);
    if (boards.empty()) {
        return RunOne(options); // which says that there is none
    }
    std::erase_if(boards, [&](const DfuBootloaderPlace& board) {
        return board.productId != boards.front().productId;
    });
    std::vector<std::string> places;
    for (const DfuBootloaderPlace& board : boards) {
        places.push_back(PlaceText(board));
    }
    BeginBoards(places);
    const std::vector<int> results =
        RunBoards(options, boards,
                  std::min<std::size_t>(boards.size(), options.jobs.value_or(boards.size())));
    std::vector<std::string> summary;
    int status = ExitSuccess;
    for (std::size_t board = 0; board < boards.size(); ++board) {
        summary.push_back(SummaryLine(places[board] + "  " + BoardName(boards[board], options),
                                      results[board], BoardFailureLine(static_cast<int>(board))));
        if (status == ExitSuccess && results[board] != NotStarted) {
            status = results[board];
        }
    }
    EndBoards();
    TellLine("");
    for (const std::string& line : summary) {
        TellLine(line);
    }
    return status;
}

int Run(const CliOptions& options) {
    if (DfuInitLibrary() == 0) {
        ProblemLine(UserText(TextId::UsbLibraryFailure));
        return ExitBootloaderFailure;
    }
    if (options.wait && WaitForBootloader(options) == WaitEnd::Stopped) {
        ProblemLine(UserText(TextId::CliStoppedWaiting));
        return ExitStoppedBy(InterruptSignal());
    }
    if (options.command == CliCommand::List) {
        return List(options);
    }
    const int status = options.all ? RunOnAll(options) : RunOne(options);
    // A stop request that came after the last transfer still stops the script that runs us.
    return Interrupted() ? ExitStoppedBy(InterruptSignal()) : status;
}

// From the command line to the status, as far as the run itself tells it.
int Answer(const std::vector<std::string>& arguments) {
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    SetTerminalQuiet(false);
    if (!parsed.options) {
        ProblemLine(UserText(TextId::CliUsageError, {{"error", parsed.error}}));
        ProblemLine(UserText(TextId::CliTryHelp));
        return ExitUsage;
    }
    const CliOptions& options = *parsed.options;
    if (!options.language.empty()) {
        UseLanguage(options.language);
    }
    if (options.command == CliCommand::Help) {
        TellLine(UserText(TextId::CliUsage));
        return ExitSuccess;
    }
    if (options.command == CliCommand::Version) {
        TellLine(std::string("tarvik-cli ") + TarvikVersion);
        return ExitSuccess;
    }
    SetTerminalQuiet(options.quiet);
    CatchInterrupt();
    const int status = Run(options);
    InterruptedRunEnded();
    return status;
}

} // namespace

int RunCli(const std::vector<std::string>& arguments) {
    const int status = Answer(arguments);
    // What could not be written fails the run, unless it failed already.
    return TellWriteFailures() && status == ExitSuccess ? ExitOutputFailure : status;
}
