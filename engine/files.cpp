// The file layer written once, on the calls of files_platform.h that each system gives.
#include "files.h"
#include "files_platform.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// As the kernel counts: a chain of more links than this is taken for a loop.
constexpr int MaxLinkHops = 40;

std::string Utf8Of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The file that a name leads to through any symbolic links (itself when it is none, or
// missing); nothing, with the reason, for a link loop, a link that cannot be read or one the
// system would not follow.
std::optional<fs::path> LinkTarget(fs::path path, FileReplacing& why) {
    why = FileReplacing::Refused;
    for (int hops = 0; hops <= MaxLinkHops; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(path, error))) {
            return path;
        }
        if (!platform::MayFollowLink(Utf8Of(path))) {
            why = FileReplacing::ForeignLink;
            return std::nullopt;
        }
        const fs::path next = fs::read_symlink(path, error);
        if (error) {
            return std::nullopt;
        }
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return std::nullopt;
}

// The file WriteFileReplacing would replace, and whether one is there; nothing, with the
// reason, where it would write nothing.
struct Replaced {
    fs::path file;
    bool existing = false;
};

std::optional<Replaced> ReplacedFile(const std::string& path, FileReplacing& why) {
    const std::optional<fs::path> target = LinkTarget(fs::u8path(path), why);
    if (!target) {
        return std::nullopt;
    }
    std::error_code error;
    const fs::file_status status = fs::status(*target, error);
    const bool existing = fs::exists(status);
    if (existing ? !fs::is_regular_file(status) || !platform::MayRewrite(Utf8Of(*target))
                 : status.type() != fs::file_type::not_found) {
        why = FileReplacing::Refused;
        return std::nullopt;
    }
    why = FileReplacing::Possible;
    return Replaced{*target, existing};
}

// The folder a file lies in, "." for a bare name.
fs::path FolderOf(const fs::path& file) {
    const fs::path folder = file.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// A new file in the folder under a short name of this save's own, whatever the length of the
// file's name; nullptr when none can be made.
std::FILE* CreateTemporaryIn(const fs::path& folder, std::string& temporary) {
    // The process id keeps instances apart, the count the saves of one process (tarvik-cli's
    // boards save at once, and a random device need not differ between threads), the random
    // part machines sharing a folder.
    constexpr int Tries = 16;
    static std::atomic<unsigned> saves{0};
    const unsigned save = saves++;
    std::random_device random;
    for (int i = 0; i < Tries; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, ".tarvik-%x-%x-%08x.tmp",
                      static_cast<unsigned>(platform::ProcessId()), save,
                      static_cast<unsigned>(random()));
        temporary = Utf8Of(folder / name);
        std::FILE* file = platform::CreateNewFile(temporary);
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
    std::FILE* file = platform::OpenFile(path, "rb");
    if (file == nullptr) {
        return errno == ENOENT ? FileRead::Missing : FileRead::Unreadable;
    }
    FileRead result = FileRead::Unreadable;
    if (platform::SeekFile(file, 0, SEEK_END)) {
        const std::int64_t length = platform::FilePosition(file);
        if (length >= 0 && static_cast<std::uint64_t>(length) > maxSize) {
            result = FileRead::TooLarge;
        } else if (length >= 0 && platform::SeekFile(file, 0, SEEK_SET)) {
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
    FileReplacing why;
    const std::optional<Replaced> replaced = ReplacedFile(path, why);
    if (!replaced) {
        return false;
    }
    const std::string file = Utf8Of(replaced->file);
    std::string temporary;
    std::FILE* out = CreateTemporaryIn(FolderOf(replaced->file), temporary);
    if (out == nullptr) {
        return false;
    }
    bool ok = std::fwrite(content.data(), 1, content.size(), out) == content.size();
    ok = std::fflush(out) == 0 && ok;
    ok = (!replaced->existing || platform::KeepOwnerAndPermissions(out, file)) && ok;
    ok = platform::SyncFile(out) && ok;
    ok = std::fclose(out) == 0 && ok;
    if (ok && platform::MoveIntoPlace(temporary, file, replaced->existing)) {
        return true;
    }
    platform::RemoveFile(temporary);
    return false;
}

FileReplacing CheckFileReplacing(const std::string& path) {
    FileReplacing why;
    const std::optional<Replaced> replaced = ReplacedFile(path, why);
    if (!replaced) {
        return why;
    }
    return IsWritableDirectory(Utf8Of(FolderOf(replaced->file))) ? FileReplacing::Possible
                                                                 : FileReplacing::Refused;
}

bool SetCurrentDirectory(const std::string& directory) {
    std::error_code error;
    fs::current_path(fs::u8path(directory), error);
    return !error;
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
