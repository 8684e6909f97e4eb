// Failing file calls for the gui tests. The gui test binary is linked with --wrap for the C
// file calls below, so every call made by the program's own code passes through here and goes
// on to the C library unless a fault is armed for it. As root (the CI) permission bits stop
// nothing, so this is how a test makes a save or a read fail at a chosen step.
//
// Every such call made while a fault is armed counts: the program's (a start reads the settings
// file too) and the test's own, but not those inside shared libraries such as the file
// streams of the C++ library. In the Windows build the file layer opens, syncs and moves files
// through _wfopen and _wopen, FlushFileBuffers, MoveFileExW and ReplaceFileW, wrapped there for
// Open, Sync and Rename; being linked statically, the C++ library's own calls count there too.
#pragma once

enum class FileFault {
    Open,   // fopen gives no file (EACCES)
    Read,   // fread delivers half of what was asked (EIO)
    Write,  // fwrite stores half of what it was given, as on a full disk (ENOSPC)
    Flush,  // fflush fails without writing (ENOSPC)
    Sync,   // fsync fails (EIO)
    Close,  // fclose closes the file but reports failure (ENOSPC)
    Rename, // rename leaves both names as they were (EACCES)
};

// The call of that kind after `passing` more calls of it fails, once.
void ArmFileFault(FileFault fault, int passing = 0);
void DisarmFileFaults();
// How many armed faults have fired since the last DisarmFileFaults.
int FiredFileFaults();
