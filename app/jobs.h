// The jobs both front ends run: open a bootloader, identify it, then write and verify a memory
// or start the application. Every step is told through the
// front end's job output (job_output.h).
#pragma once

#include <string>

enum JobKind : int { JobWriteFlash = 0, JobWriteEeprom = 1, JobStartCode = 2 };

enum class JobOutcome {
    Done,
    FileProblem,       // the firmware file cannot be used
    NotFound,          // no bootloader of the chosen chip on the bus
    BootloaderFailure, // opening, erasing, writing, reading back or starting failed
    Mismatch,          // the read-back differs from the image
};

struct JobRequest {
    JobKind kind = JobStartCode;
    int chip = 0;     // as DfuOpenChip takes it: 0 any supported bootloader, 1..39 a row
    int verify = 0;   // write jobs: read back and compare
    std::string path; // write jobs: the firmware file
};

JobOutcome PerformJob(const JobRequest& request);
