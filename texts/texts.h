// Every text a person sees, in the language chosen at start: looked up by its id, with the
// values of its placeholders ("{chip}", "{address}", ...) filled in by name, so that each
// language puts them where its own word order wants them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// A new text: its id here, and its line at the same place in every table (text_*.cpp), which
// the compiler checks.
enum class TextId : int {
    // The main window.
    PathLabel,
    BrowseButton,
    ChipLabel,
    VerifyCheckBox,
    VerifyTooltip,
    WriteFlashButton,
    WriteFlashTooltip,
    WriteEepromButton,
    WriteEepromTooltip,
    StartButton,
    StartTooltip,
    AutoChip,
    FirmwareFiles,
    AllFiles,
    UsbLibraryFailure,

    // The library's error texts, one per DfuError from 1 on.
    ErrorNotInitialised,
    ErrorUnsupportedChip,
    ErrorInternal,
    ErrorChipNotFound,
    ErrorConnection,
    ErrorConfiguration,
    ErrorNoAnswer,
    ErrorBadParameter,
    ErrorTimeout,
    ErrorSending,
    ErrorReceiving,
    ErrorBadFile,
    ErrorFileNotOpened,
    ErrorMismatch,
    ErrorStatus,
    ErrorProtected,

    // The lines of a job.
    JobError,
    JobConnected,
    JobChip,
    JobBootloaderVersion,
    JobBootId,
    JobSignature,
    JobStarted,
    JobEraseFailed,
    JobErased,
    JobVerifyBegin,
    JobMismatchAddress,
    JobMismatchBytes,
    JobVerified,
    JobFileUnreadable,
    JobImageTooLarge,
    JobWriteBegin,
    JobWritten,
    JobNoMemory,
    JobReadBegin,
    JobFileUnwritable,
    JobRead,
    JobIdentificationRefused,
    JobNoFile,
    JobIntoBootloader,
    JobForeignLink,
    JobHexUnderRawName,
    JobStoppedUnchanged,
    JobStoppedFlashPartlyWritten,
    JobStoppedEepromPartlyWritten,
    JobStoppedUnverified,
    MemoryFlash,
    MemoryEeprom,

    // Why an Intel HEX file is not taken.
    HexRecordAfterEnd,
    HexNoEndRecord,
    HexNoColon,
    HexNotADigit,
    HexBadLength,
    HexCountMismatch,
    HexBadChecksum,
    HexUnknownType,
    HexTypeWithoutData,
    HexTypeDataBytes,
    HexBeyondMemory,
    HexNoData,
    HexGivenTwice,
    HexRefusalLine,

    // tarvik-cli's own lines.
    CliUsage,
    CliBootloaderOf,
    CliBootloaderOfAny,
    CliBootloaderOfAt,
    CliBootloaderOfAnyAt,
    CliWaiting,
    CliWaitingUpTo,
    CliNoneAttached,
    CliBoardSkipped,
    CliBoardOk,
    CliBoardFailed,
    CliBoardStopped,
    CliBoardsDone,
    CliFileProblem,
    CliNotFound,
    CliMismatch,
    CliBootloaderFailure,
    CliStoppedWaiting,
    CliUsageError,
    CliTryHelp,
    CliChipNeedsName,
    CliUnknownChip,
    CliDeviceNeedsPlace,
    CliWaitSeconds,
    CliLanguageNeedsName,
    CliTakesNoValue,
    CliUnknownOption,
    CliNoCommand,
    CliUnknownCommand,
    CliNeedsMemory,
    CliNeedsFileAfterMemory,
    CliNeedsFile,
    CliUnexpectedOperand,
    CliNoVerifyAlone,
    CliListAlone,
    CliAllOrDevice,
    CliListedThrough,
    CliListedNoAccess,
    CliListedNoAccessWindows,
    CliListedRefused,
    CliListedRefusedUnexplained,
    CliLibraryRefused,
    CliLibraryRefusedUnexplained,
    CliLibraryNoAccess,
    CliLibraryOpens,
    CliForceAlone,
    CliReadAllNeedsPlace,
    CliPlaceAmbiguous,
    CliJobsCount,
    CliJobsWithoutAll,
    CliOutputFailed,
    CliErrorOutputFailed,

    End // not a text: the number of ids
};

inline constexpr int TextCount = static_cast<int>(TextId::End);

// A placeholder's value: "{name}" in the text is replaced by `value`.
struct TextValue {
    std::string_view name;
    std::string value;
};

// The text of `id` in the current language.
std::string UserText(TextId id);
// The text with its placeholders filled; a placeholder without a value stays as it is.
std::string UserText(TextId id, std::initializer_list<TextValue> values);

// The languages by their codes, the default one (Russian, "ru") first.
std::vector<std::string_view> LanguageCodes();
// From now on every text is in the language of `code`; false (and no change) when there is no
// table for it.
bool UseLanguage(std::string_view code);
std::string_view CurrentLanguage();
