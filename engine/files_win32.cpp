// The Windows side of the file layer: every name goes to Windows in UTF-16.
#include "files.h"
#include "files_platform.h"
#include "win32_text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace platform {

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

// Windows folders have no sticky bit: every link is followed as before.
bool MayFollowLink(const std::string&) {
    return true;
}

int ProcessId() {
    return _getpid();
}

} // namespace platform
namespace {

// The longest path Windows knows (in UTF-16 units), with the \\?\ prefix.
constexpr std::size_t LongestPath = 32768;

} // namespace

bool IsWritableDirectory(const std::string& directory) {
    // The folder's access lists decide, which no attribute shows: make a file there and let
    // it go again. The count keeps apart the probes that tarvik-cli's boards make at once.
    static std::atomic<unsigned> probes{0};
    const std::wstring probe = Utf16(directory) + L"\\.tarvik-" +
                               std::to_wstring(platform::ProcessId()) + L"-" +
                               std::to_wstring(probes++) + L".probe";
    const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    return true;
}

std::string UserConfigDirectory() {
    const wchar_t* appData = _wgetenv(L"APPDATA");
    if (appData != nullptr && fs::path(appData).is_absolute()) {
        return Utf8(appData);
    }
    return "";
}

std::string ExecutablePath() {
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
        if (path.size() >= LongestPath) {
            return "";
        }
        path.resize(path.size() * 2);
    }
}
