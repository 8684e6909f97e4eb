#include "files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <random>
#include <system_error>

#ifdef _WIN32
#include "win32_text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#undef SetCurrentDirectory // ours below, not the Win32 macro
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// A narrow name would go through the ANSI code page, which cannot spell every path (Cyrillic
// on an English Windows): every name goes to Windows in UTF-16.
std::FILE* OpenFile(const std::string& path, const char* mode) {
    return _wfopen(Utf16(path).c_str(), Utf16(mode).c_str());
}

bool SeekFile(std::FILE* file, std::int64_t offset, int origin) {
    return _fseeki64(file, offset, origin) == 0;
}

std::int64_t FilePosition(std::FILE* file) {
    return _ftelli64(file);
}

bool SyncFile(std::FILE* file) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0;
}

// Fails when the name is taken, so no two saves ever share a temporary file.
std::FILE* CreateNewFile(const std::string& path) {
    const int descriptor = _wopen(Utf16(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                                  _S_IREAD | _S_IWRITE);
    if (descriptor < 0) {
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, "wb");
    if (file == nullptr) {
        _close(descriptor);
    }
    return file;
}

// The mode _waccess takes for "may be written".
constexpr int WriteAccess = 2;

// The read-only attribute; what the access lists forbid, ReplaceFileW refuses by itself.
bool MayRewrite(const std::string& path) {
    return _waccess(Utf16(path).c_str(), WriteAccess) == 0;
}

// ReplaceFileW gives the new file the old one's attributes and access lists.
bool KeepOwnerAndPermissions(std::FILE*, const std::string&) {
    return true;
}

// rename() on Windows refuses to replace an existing file; the moves reach the disk before
// they return.
bool MoveIntoPlace(const std::string& from, const std::string& to, bool replacing) {
    if (replacing) {
        return ReplaceFileW(Utf16(to).c_str(), Utf16(from).c_str(), nullptr,
                            REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
    }
    return MoveFileExW(Utf16(from).c_str(), Utf16(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void RemoveFile(const std::string& path) {
    _wremove(Utf16(path).c_str());
}

int ProcessId() {
    return _getpid();
}
#else
std::FILE* OpenFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

bool SeekFile(std::FILE* file, std::int64_t offset, int origin) {
    return fseeko(file, static_cast<off_t>(offset), origin) == 0;
}

std::int64_t FilePosition(std::FILE* file) {
    return ftello(file);
}

bool SyncFile(std::FILE* file) {
    return fsync(fileno(file)) == 0;
}

// Fails when the name is taken ("x"), so no two saves ever share a temporary file.
std::FILE* CreateNewFile(const std::string& path) {
    return std::fopen(path.c_str(), "wbx");
}

// As the system decides whether the file could be opened for writing.
bool MayRewrite(const std::string& path) {
    return access(path.c_str(), W_OK) == 0;
}

// The mode bits a file's permissions are: read, write and run for all three, set-user-id,
// set-group-id and sticky.
constexpr mode_t PermissionBits = 07777;
// What fchown takes for "leave the owner as it is".
constexpr uid_t SameOwner = static_cast<uid_t>(-1);

// The new file takes the old one's permission bits, and its owner and group where this
// process may give them.
bool KeepOwnerAndPermissions(std::FILE* file, const std::string& original) {
    struct stat old {};
    if (stat(original.c_str(), &old) != 0) {
        return false;
    }
    const int descriptor = fileno(file);
    if (old.st_uid != geteuid() || old.st_gid != getegid()) {
        if (fchown(descriptor, old.st_uid, old.st_gid) != 0) {
            (void)!fchown(descriptor, SameOwner, old.st_gid); // the group at least
        }
    }
    return fchmod(descriptor, old.st_mode & PermissionBits) == 0;
}

bool MoveIntoPlace(const std::string& from, const std::string& to, bool /*replacing*/) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

void RemoveFile(const std::string& path) {
    std::remove(path.c_str());
}

int ProcessId() {
    return getpid();
}
#endif

// As the kernel counts: a chain of more links than this is taken for a loop.
constexpr int MaxLinkHops = 40;

std::string Utf8Of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The file that a name leads to through any symbolic links (itself when it is none, or
// missing); nothing for a link loop or a link that cannot be read.
std::optional<fs::path> LinkTarget(fs::path path) {
    for (int hops = 0; hops <= MaxLinkHops; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(path, error))) {
            return path;
        }
        const fs::path next = fs::read_symlink(path, error);
        if (error) {
            return std::nullopt;
        }
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return std::nullopt;
}

// A new file beside `path` under a name of this save's own; nullptr when none can be made.
std::FILE* CreateTemporaryBeside(const std::string& path, std::string& temporary) {
    // The process id keeps instances apart; the random part, saves of one process and
    // machines sharing a folder.
    constexpr int Tries = 16;
    std::random_device random;
    for (int i = 0; i < Tries; ++i) {
        temporary =
            path + "." + std::to_string(ProcessId()) + "-" + std::to_string(random()) + ".new";
        std::FILE* file = CreateNewFile(temporary);
        if (file != nullptr || errno != EEXIST) {
            return file;
        }
    }
    return nullptr;
}

} // namespace

PathKind PathKindOf(const std::string& path, std::uint64_t* size) {
    std::error_code error;
    fs::file_status status = fs::status(fs::u8path(path), error);
    if (error || !fs::exists(status)) {
        return PathKind::Missing;
    }
    if (fs::is_directory(status)) {
        return PathKind::Directory;
    }
    if (size != nullptr) {
        std::uintmax_t bytes = fs::file_size(fs::u8path(path), error);
        *size = error ? 0 : bytes;
    }
    return PathKind::File;
}

bool IsNonEmptyFile(const std::string& path) {
    std::uint64_t size = 0;
    return !path.empty() && PathKindOf(path, &size) == PathKind::File && size > 0;
}

FileRead ReadFileUpTo(const std::string& path, std::uint64_t maxSize,
                      std::vector<std::uint8_t>& content) {
    content.clear();
    std::error_code error;
    const fs::file_status status = fs::status(fs::u8path(path), error);
    if (status.type() == fs::file_type::not_found) {
        return FileRead::Missing;
    }
    // Opening a FIFO would wait for a writer, and a device may never end.
    if (error || !fs::is_regular_file(status)) {
        return FileRead::Unreadable;
    }
    std::FILE* file = OpenFile(path, "rb");
    if (file == nullptr) {
        return errno == ENOENT ? FileRead::Missing : FileRead::Unreadable;
    }
    FileRead result = FileRead::Unreadable;
    if (SeekFile(file, 0, SEEK_END)) {
        const std::int64_t length = FilePosition(file);
        if (length >= 0 && static_cast<std::uint64_t>(length) > maxSize) {
            result = FileRead::TooLarge;
        } else if (length >= 0 && SeekFile(file, 0, SEEK_SET)) {
            try {
                content.assign(static_cast<std::size_t>(length), 0);
                if (std::fread(content.data(), 1, content.size(), file) == content.size()) {
                    result = FileRead::Done;
                }
            } catch (const std::bad_alloc&) {
                // no memory for it: Unreadable
            }
        }
    }
    std::fclose(file);
    if (result != FileRead::Done) {
        content.clear();
    }
    return result;
}

bool ReadWholeFile(const std::string& path, std::uint64_t maxSize,
                   std::vector<std::uint8_t>& content) {
    return ReadFileUpTo(path, maxSize, content) == FileRead::Done && !content.empty();
}

bool WriteFileReplacing(const std::string& path, const std::string& content) {
    const std::optional<fs::path> target = LinkTarget(fs::u8path(path));
    if (!target) {
        return false;
    }
    const std::string file = Utf8Of(*target);
    std::error_code error;
    const fs::file_status status = fs::status(*target, error);
    const bool replacing = fs::exists(status);
    if (replacing ? !fs::is_regular_file(status) || !MayRewrite(file)
                  : status.type() != fs::file_type::not_found) {
        return false;
    }
    std::string temporary;
    std::FILE* out = CreateTemporaryBeside(file, temporary);
    if (out == nullptr) {
        return false;
    }
    bool ok = std::fwrite(content.data(), 1, content.size(), out) == content.size();
    ok = std::fflush(out) == 0 && ok;
    ok = (!replacing || KeepOwnerAndPermissions(out, file)) && ok;
    ok = SyncFile(out) && ok;
    ok = std::fclose(out) == 0 && ok;
    if (ok && MoveIntoPlace(temporary, file, replacing)) {
        return true;
    }
    RemoveFile(temporary);
    return false;
}

bool SetCurrentDirectory(const std::string& directory) {
    std::error_code error;
    fs::current_path(fs::u8path(directory), error);
    return !error;
}

bool IsWritableDirectory(const std::string& directory) {
#ifdef _WIN32
    // The folder's access lists decide, which no attribute shows: make a file there and let
    // it go again.
    const std::wstring probe =
        Utf16(directory) + L"\\.tarvik-" + std::to_wstring(ProcessId()) + L".probe";
    const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    return true;
#else
    return access(directory.c_str(), W_OK | X_OK) == 0;
#endif
}

bool CreateDirectoriesFor(const std::string& file) {
    std::error_code error;
    const fs::path directory = fs::u8path(file).parent_path();
    fs::path prefix;
    for (const fs::path& part : directory) {
        prefix /= part;
        if (fs::create_directory(prefix, error)) {
            fs::permissions(prefix, fs::perms::owner_all, error);
        }
    }
    return directory.empty() || fs::is_directory(directory, error);
}

std::string UserConfigDirectory() {
#ifdef _WIN32
    const wchar_t* appData = _wgetenv(L"APPDATA");
    if (appData != nullptr && fs::path(appData).is_absolute()) {
        return Utf8(appData);
    }
    return "";
#else
    // Relative values are to be ignored, as the XDG base directory rules say.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return config;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.config";
    }
    return "";
#endif
}

std::string ExecutablePath() {
#ifdef _WIN32
    // The module's own path; the buffer grows until the whole path fits, as a path may be
    // longer than MAX_PATH.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return "";
        }
        if (length < path.size()) {
            path.resize(length);
            return Utf8(path);
        }
        if (path.size() >= 32768) {
            return "";
        }
        path.resize(path.size() * 2);
    }
#else
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
#endif
}
