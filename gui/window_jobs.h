// The jobs as the window runs them: the three buttons, the log list and the progress bar.
#pragma once

#include "jobs.h"

#include <string>

// The job of a button with the chip chosen in ChipCombo.
void RunJob(JobKind kind, int verify, const std::string& path);
