// The few calls the file layer makes differently per system: files_posix.cpp and
// files_win32.cpp each give them, files.cpp builds the file layer on them once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// In a namespace of their own, as Windows has an OpenFile of its own.
namespace platform {

// Opens the file by its UTF-8 name, as fopen does.
std::FILE* OpenFile(const std::string& path, const char* mode);

// Both as fseek and ftell, with 64-bit offsets.
bool SeekFile(std::FILE* file, std::int64_t offset, int origin);
std::int64_t FilePosition(std::FILE* file);

// True when every byte written has reached the disk.
bool SyncFile(std::FILE* file);

// A new file for writing; fails (errno EEXIST) when the name is taken, so no two saves ever
// share a temporary file.
std::FILE* CreateNewFile(const std::string& path);

// True when the existing file may be emptied and rewritten by this process.
bool MayRewrite(const std::string& path);

// Gives the new file the permissions (and where possible the owner) of the original.
bool KeepOwnerAndPermissions(std::FILE* file, const std::string& original);

// Moves the finished file over the path; `replacing` when a file is there already.
bool MoveIntoPlace(const std::string& from, const std::string& to, bool replacing);

void RemoveFile(const std::string& path);

// False for a symbolic link that the system does not follow for this process, where it protects
// links in shared folders (see FileReplacing::ForeignLink); true for any other.
bool MayFollowLink(const std::string& link);

int ProcessId();

} // namespace platform
