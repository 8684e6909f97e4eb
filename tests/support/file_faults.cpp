#include "file_faults.h"

#include <array>
#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdarg>
#include <io.h>
#endif

extern "C" {
std::FILE* __real_fopen(const char* path, const char* mode);
std::size_t __real_fread(void* data, std::size_t size, std::size_t count, std::FILE* file);
std::size_t __real_fwrite(const void* data, std::size_t size, std::size_t count, std::FILE* file);
int __real_fflush(std::FILE* file);
#ifndef _WIN32
int __real_fsync(int descriptor);
#endif
int __real_fclose(std::FILE* file);
int __real_rename(const char* from, const char* to);
}

namespace {

constexpr std::size_t FaultKinds = 7;

struct Armed {
    bool armed = false;
    int passing = 0;
};

std::array<Armed, FaultKinds> faults;
int fired = 0;

// True when this call is the one that is to fail; errno is then set as the C library would.
bool Fails(FileFault fault, int error) {
    Armed& a = faults[static_cast<std::size_t>(fault)];
    if (!a.armed) {
        return false;
    }
    if (a.passing > 0) {
        --a.passing;
        return false;
    }
    a.armed = false;
    ++fired;
    errno = error;
    return true;
}

} // namespace

void ArmFileFault(FileFault fault, int passing) {
    faults[static_cast<std::size_t>(fault)] = Armed{true, passing};
}

void DisarmFileFaults() {
    faults = {};
    fired = 0;
}

int FiredFileFaults() {
    return fired;
}

extern "C" {

std::FILE* __wrap_fopen(const char* path, const char* mode) {
    return Fails(FileFault::Open, EACCES) ? nullptr : __real_fopen(path, mode);
}

std::size_t __wrap_fread(void* data, std::size_t size, std::size_t count, std::FILE* file) {
    if (Fails(FileFault::Read, EIO)) {
        return __real_fread(data, size, count / 2, file);
    }
    return __real_fread(data, size, count, file);
}

std::size_t __wrap_fwrite(const void* data, std::size_t size, std::size_t count, std::FILE* file) {
    if (Fails(FileFault::Write, ENOSPC)) {
        return __real_fwrite(data, size, count / 2, file);
    }
    return __real_fwrite(data, size, count, file);
}

int __wrap_fflush(std::FILE* file) {
    return Fails(FileFault::Flush, ENOSPC) ? EOF : __real_fflush(file);
}

#ifndef _WIN32
int __wrap_fsync(int descriptor) {
    return Fails(FileFault::Sync, EIO) ? -1 : __real_fsync(descriptor);
}
#endif

int __wrap_fclose(std::FILE* file) {
    const bool fails = Fails(FileFault::Close, ENOSPC);
    const int result = __real_fclose(file); // closed either way, so nothing leaks
    if (fails) {
        errno = ENOSPC;
        return EOF;
    }
    return result;
}

int __wrap_rename(const char* from, const char* to) {
    return Fails(FileFault::Rename, EACCES) ? -1 : __real_rename(from, to);
}

} // extern "C"

#ifdef _WIN32
// The Windows file layer opens, syncs and moves through DLL imports, which code reaches through
// import pointers (__imp_...). The link wraps those pointers: each __wrap_ pointer below stands
// in for the DLL's entry, and __real_ holds the entry itself.
extern "C" {
extern decltype(&_wfopen) __real___imp__wfopen;
extern decltype(&_wopen) __real___imp__wopen;
extern decltype(&FlushFileBuffers) __real___imp_FlushFileBuffers;
extern decltype(&MoveFileExW) __real___imp_MoveFileExW;
extern decltype(&ReplaceFileW) __real___imp_ReplaceFileW;
}

namespace {

std::FILE* OpenWide(const wchar_t* path, const wchar_t* mode) {
    return Fails(FileFault::Open, EACCES) ? nullptr : __real___imp__wfopen(path, mode);
}

int OpenWideDescriptor(const wchar_t* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int mode = va_arg(arguments, int); // given for every file that may be created
    va_end(arguments);
    if (Fails(FileFault::Open, EACCES)) {
        return -1;
    }
    return __real___imp__wopen(path, flags, mode);
}

BOOL WINAPI SyncToDisk(HANDLE file) {
    if (Fails(FileFault::Sync, EIO)) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return __real___imp_FlushFileBuffers(file);
}

BOOL WINAPI Move(const wchar_t* from, const wchar_t* to, DWORD flags) {
    if (Fails(FileFault::Rename, EACCES)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return __real___imp_MoveFileExW(from, to, flags);
}

BOOL WINAPI Replace(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup,
                    DWORD flags, void* exclude, void* reserved) {
    if (Fails(FileFault::Rename, EACCES)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return __real___imp_ReplaceFileW(replaced, replacement, backup, flags, exclude, reserved);
}

} // namespace

extern "C" {
decltype(&_wfopen) __wrap___imp__wfopen = OpenWide;
decltype(&_wopen) __wrap___imp__wopen = OpenWideDescriptor;
decltype(&FlushFileBuffers) __wrap___imp_FlushFileBuffers = SyncToDisk;
decltype(&MoveFileExW) __wrap___imp_MoveFileExW = Move;
decltype(&ReplaceFileW) __wrap___imp_ReplaceFileW = Replace;
}
#endif
