// The POSIX side of the file layer.
#include "files_posix.h"
#include "files.h"
#include "files_platform.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {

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

// "x": fails when the name is taken.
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

// The rule of the kernel's fs.protected_symlinks, so that a link the system would refuse to
// follow is not followed by hand either.
bool MayFollowLink(const std::string& link) {
    const fs::path folder = fs::path(link).parent_path();
    struct stat linkStatus {};
    struct stat folderStatus {};
    if (lstat(link.c_str(), &linkStatus) != 0 ||
        stat(folder.empty() ? "." : folder.c_str(), &folderStatus) != 0) {
        return false;
    }
    const bool shared =
        (folderStatus.st_mode & S_ISVTX) != 0 && (folderStatus.st_mode & S_IWOTH) != 0;
    return !shared || linkStatus.st_uid == geteuid() || linkStatus.st_uid == folderStatus.st_uid;
}

int ProcessId() {
    return getpid();
}
} // namespace platform

namespace {

// The start name and what it is looked up against (RememberStartName).
struct StartName {
    std::string name;
    std::string directory;
    std::optional<std::string> searchPath;
};

StartName started;

bool IsRunnableFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

// The runnable file a candidate names, taken against the start directory; "" when none.
std::string RealProgram(const std::string& startDirectory, const std::string& candidate) {
    const fs::path path = fs::path(startDirectory) / candidate;
    std::error_code error;
    const fs::path real = fs::canonical(path, error);
    return path.is_absolute() && !error && IsRunnableFile(real) ? real.string() : std::string();
}

} // namespace

bool IsWritableDirectory(const std::string& directory) {
    return access(directory.c_str(), W_OK | X_OK) == 0;
}

std::string UserConfigDirectory() {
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
}

void RememberStartName(const char* name) {
    std::error_code error;
    const fs::path directory = fs::current_path(error);
    const char* searchPath = std::getenv("PATH");
    started.name = name != nullptr ? name : "";
    started.directory = error ? std::string() : directory.string();
    started.searchPath =
        searchPath != nullptr ? std::optional<std::string>(searchPath) : std::nullopt;
}

std::string ProgramOfStartName(const std::string& name, const std::string& startDirectory,
                               const char* searchPath) {
    if (name.empty()) {
        return "";
    }
    if (name.find('/') != std::string::npos) {
        return RealProgram(startDirectory, name);
    }
    if (searchPath == nullptr) {
        return "";
    }
    const std::string directories = searchPath;
    for (std::size_t start = 0;;) {
        const std::size_t end = directories.find(':', start);
        const std::string directory = directories.substr(start, end - start);
        const std::string found =
            RealProgram(startDirectory, directory.empty() ? name : directory + "/" + name);
        if (!found.empty()) {
            return found;
        }
        if (end == std::string::npos) {
            return "";
        }
        start = end + 1;
    }
}

std::string ExecutablePath() {
    // Linux names the running file itself; other systems are asked as a shell found it.
    std::error_code error;
    const fs::path path = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        return path.string();
    }
    return ProgramOfStartName(started.name, started.directory,
                              started.searchPath ? started.searchPath->c_str() : nullptr);
}
