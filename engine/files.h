// The file system as the programmer uses it. Paths are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class PathKind { Missing, Directory, File };

// What a path names; for a file also its size in bytes.
PathKind PathKindOf(const std::string& path, std::uint64_t* size = nullptr);

// True when the path names a file of at least one byte.
bool IsNonEmptyFile(const std::string& path);

enum class FileRead {
    Done,       // the whole file is in the content, which may be empty
    Missing,    // nothing of that name
    Unreadable, // something is there but could not be read whole: no plain file (a directory,
                // a FIFO, a device), no permission, a link loop, a failed read, no memory
    TooLarge,   // a plain file of more than the bytes allowed
};

// Reads the whole file of at most maxSize bytes; the content is empty unless it is Done.
FileRead ReadFileUpTo(const std::string& path, std::uint64_t maxSize,
                      std::vector<std::uint8_t>& content);

// Reads the whole file when its size is 1 to maxSize bytes; false when it cannot be opened,
// has another size, memory for it is missing or fewer bytes arrive than it holds.
bool ReadWholeFile(const std::string& path, std::uint64_t maxSize,
                   std::vector<std::uint8_t>& content);

// Gives the file the content as if it were emptied and rewritten, without ever showing a torn
// or empty file: the content goes to a temporary file of this save's own beside the file (a
// short name of its own, created exclusively) and is moved into place only when every byte has
// reached the disk. A symbolic link is followed and its target replaced, where the system
// would follow it (see FileReplacing). Where the file could not be emptied and rewritten (no
// permission, no plain file, a link loop, a link not followed) nothing is written. The file
// keeps its permissions. False, with the old file as it was, when anything fails.
bool WriteFileReplacing(const std::string& path, const std::string& content);

enum class FileReplacing {
    Possible, // a plain file this process may rewrite, or none yet, in a folder it may write
    Refused,  // no permission, no such folder, no plain file, a link loop
    // A symbolic link that the system would not follow for this user, where it protects links
    // in shared folders: in a folder that anyone may write and that is sticky (/tmp), a link
    // owned neither by this user nor by the folder's owner, planted there by someone else.
    ForeignLink,
};

// Whether WriteFileReplacing could replace the file, without writing anything: asked before a
// long read from a chip, so that its result is not lost afterwards.
FileReplacing CheckFileReplacing(const std::string& path);

bool SetCurrentDirectory(const std::string& directory);

// True when files can be created in the directory by this process (on Windows: tried, since
// its access lists decide).
bool IsWritableDirectory(const std::string& directory);

// Creates the missing directories on the way to the file, each readable by its owner only;
// true when the file's directory exists afterwards.
bool CreateDirectoriesFor(const std::string& file);

// The user's configuration directory: on Windows %APPDATA%; elsewhere $XDG_CONFIG_HOME, else
// ~/.config; "" when none is known as an absolute path.
std::string UserConfigDirectory();

// The full path of the running program; "" when it cannot be found.
std::string ExecutablePath();
