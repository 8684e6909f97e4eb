// The bootloader access library: what the programmer application calls.
// Every operation that can fail returns 0 (the erase: a negative value) and leaves a DfuError
// in the last error; the application turns it into text with DfuErrorText.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using ChipIndex = std::int8_t;   // 1..39 catalogue rows, 0 "Auto", CHIP_NOT_LISTED
using ChipFamily = std::uint8_t; // family bits, see chip_catalogue.h
using DfuError = int;            // 0..16, see DfuErrorCode and DfuErrorText
using MemoryKind = int;          // 0 Flash, 1 EEPROM
using ProgressCallback = void (*)(int percent);
// Asked between two blocks of a range: non-zero stops the range there.
using StopCallback = int (*)();

constexpr MemoryKind MemoryFlash = 0;
constexpr MemoryKind MemoryEeprom = 1;

// The last error of the library; DfuErrorText gives each its text.
enum DfuErrorCode : DfuError {
    DfuErrorNone = 0,
    DfuErrorNotInitialised = 1,
    DfuErrorUnsupportedChip = 2,
    DfuErrorInternal = 3,
    DfuErrorChipNotFound = 4,
    DfuErrorUsbOpen = 5,
    DfuErrorUsbConfiguration = 6,
    DfuErrorNoAnswer = 7,
    DfuErrorBadParameter = 8,
    DfuErrorTimeout = 9,
    DfuErrorSend = 10,
    DfuErrorReceive = 11,
    DfuErrorBadFile = 12,      // raised by no operation; the text stays in the table
    DfuErrorFileOpen = 13,     // raised by no operation
    DfuErrorDataMismatch = 14, // raised by no operation
    DfuErrorStatus = 15,
    DfuErrorProtected = 16,
};
constexpr DfuError DfuErrorLast = DfuErrorProtected;

// One open bootloader connection, a handle to the application. Created by DfuOpenChip, released
// by DfuCloseDevice.
struct DfuDevice;

// The identification of a chip, 8 bytes.
struct ChipInfo {
    std::uint8_t bootloaderVersion;
    std::uint8_t bootId1;
    std::uint8_t bootId2;
    std::uint8_t signature[4];
    ChipIndex chipIndex;
};
static_assert(sizeof(ChipInfo) == 8);

int DfuInitLibrary();
// The last error of the calling thread: each thread that drives its own connections sees only
// what its own calls left.
DfuError DfuGetLastError();
std::string DfuErrorText(int code);
// The callback is called on the thread that runs the range operation on the device.
int DfuSetProgressCallback(DfuDevice* device, ProgressCallback callback);
// A range operation on the device asks the callback before every block; when it answers
// non-zero, the operation returns 0 at once, leaving the last error 0: nothing failed, the
// blocks before stay done. A null callback never stops.
int DfuSetStopCallback(DfuDevice* device, StopCallback callback);
int DfuCloseDevice(DfuDevice* device);

// chip: 0 finds any supported bootloader, 1..39 a catalogue row.
DfuDevice* DfuOpenChip(int chip);

// An attached bootloader of a catalogue chip, where the USB library lists it.
struct DfuBootloaderPlace {
    std::string bus;    // the bus's name ("001" on Linux)
    std::string device; // the device's name on that bus ("004")
    std::uint16_t productId;
    ChipIndex chip;      // the catalogue's row for the id, the first of two that share it
    std::string library; // the USB library that reaches it ("libusb-0.1", "libusb-1.0")
};

// Whether this user can open a listed bootloader.
enum DfuAccess : int {
    DfuAccessible = 0,
    DfuNoAccess = 1,    // the user may not write to the device (on Linux: the udev rules)
    DfuOpenRefused = 2, // the USB library cannot open it, or it is gone from the bus
};
// Another USB library's look at a bootloader that one library lists.
struct DfuLibraryAccess {
    std::string library;
    DfuAccess access;
    std::string libraryError;
};
struct DfuPlaceAccess {
    DfuAccess access;
    std::string libraryError; // the USB library's words for a refusal, when it has any
    // On a refusal, the program's other USB libraries that saw the board too, each with its own
    // look (on Windows libusb-1.0.dll also sees the boards that libusb0.dll lists).
    std::vector<DfuLibraryAccess> otherLibraries;
};

// Every attached bootloader of a catalogue chip, in bus order, from a fresh scan of the bus;
// none when the library is not initialised (last error set).
std::vector<DfuBootloaderPlace> DfuListBootloaders();
// As DfuOpenChip, but only the device of that name on that bus, as DfuListBootloaders names it;
// DfuErrorChipNotFound when it is not there or not a bootloader of the chip.
DfuDevice* DfuOpenChipAt(int chip, const std::string& bus, const std::string& device);
// As DfuOpenChipAt, but on the bus as the last DfuListBootloaders found it, without scanning it
// again (none after any other scan): the USB library's list of devices is one for the whole
// process, so threads that open several bootloaders at once must not scan while another opens
// or transfers.
DfuDevice* DfuOpenListedChipAt(int chip, const std::string& bus, const std::string& device);
// Whether the listed bootloader can be opened: it is opened and closed again, nothing is sent to
// it. DfuOpenRefused also when the library is not initialised (last error set).
DfuPlaceAccess DfuCheckAccess(const DfuBootloaderPlace& place);

int DfuReadChipInfo(DfuDevice* device, ChipInfo* info);
int DfuEraseChip(DfuDevice* device); // the final status (0 = erased), negative on failure
int DfuStartApplication(DfuDevice* device, int form);

int DfuWriteMemory(DfuDevice* device, const std::uint8_t* image, std::int32_t length,
                   MemoryKind kind);
int DfuReadMemory(DfuDevice* device, std::uint8_t* image, std::int32_t length, MemoryKind kind);

// Several ranges written or read in one pass: `done` bytes of the pass come before this range,
// `total` is the pass's length, so that the progress runs once from 0 to 100 over them all.
struct DfuPass {
    std::int32_t done;
    std::int32_t total;
};

// data holds the bytes of addresses first .. first + length - 1; the memory unit and the page
// are selected at the start and the page again at every 64 KB window, as for a whole memory.
int DfuWriteMemoryPart(DfuDevice* device, const std::uint8_t* data, std::int32_t length,
                       std::int32_t first, MemoryKind kind, DfuPass pass);
int DfuReadMemoryPart(DfuDevice* device, std::uint8_t* data, std::int32_t length,
                      std::int32_t first, MemoryKind kind, DfuPass pass);

// The catalogue row of the open chip (for "Auto" the one found); 0 without a device.
ChipIndex DfuDeviceChip(const DfuDevice* device);
