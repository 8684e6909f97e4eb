// The jobs both front ends run: open a bootloader, identify it, then write and verify a memory,
// read one into a file, erase the chip or start its application. Every step is told through the
// front end's job output (job_output.h).
#pragma once

#include <string>

enum JobKind : int {
    JobWriteFlash = 0,
    JobWriteEeprom = 1,
    JobStartCode = 2,
    JobReadFlash = 3,
    JobReadEeprom = 4,
    JobErase = 5,
    JobIdentify = 6,    // the identification alone
    JobVerifyFlash = 7, // read back and compare with the file, nothing erased or written
    JobVerifyEeprom = 8,
};

enum class JobOutcome {
    Done,
    FileProblem,       // the file cannot be used, or the one read into cannot be written
    NotFound,          // no bootloader of the chosen chip on the bus
    BootloaderFailure, // opening, identifying, erasing, writing, reading or starting failed
    Mismatch,          // the read-back differs from the image
    Stopped,           // the front end asked the job to stop, and it stopped between transfers
};

struct JobRequest {
    JobKind kind = JobIdentify;
    int chip = 0;     // as DfuOpenChip takes it: 0 any supported bootloader, 1..39 a row
    int verify = 0;   // write jobs: read back and compare
    std::string path; // write and verify jobs: the firmware file; read jobs: the file to fill
    // Both given: the bootloader at that place, as DfuListBootloaders names it.
    std::string bus;
    std::string device;
    // With the place: open it as the last scan listed the bus, without scanning it again, as
    // jobs on several boards at once must.
    bool asListed = false;
    // The terminal's jobs fit the part's memory map: an image beyond the part's memory, or one
    // that reaches into the factory bootloader's own area of Flash, is refused before anything
    // is erased or written, and a raw image of Flash starts at the application's first address.
    bool fitToChip = false;
    // With fitToChip: an image that reaches into the bootloader's area is written all the same.
    bool force = false;
};

JobOutcome PerformJob(const JobRequest& request);
