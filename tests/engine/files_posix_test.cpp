#include "files.h"
#include "files_posix.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(ExecutablePath, NamesThisProgramInFull) {
    const std::string path = ExecutablePath();
    EXPECT_TRUE(fs::path(path).is_absolute()) << path;
    EXPECT_EQ(fs::path(path).filename(), "engine_tests");
    EXPECT_EQ(PathKindOf(path), PathKind::File);
}

// A start directory with bin/program (runnable), bin/text (not runnable), bin/folder and
// bin/alias, a link to bin/program.
class StartNameTest : public testing::Test {
  protected:
    StartNameTest()
        : root(fs::temp_directory_path() / ("tarvik-start-" + std::to_string(getpid()))) {
        fs::remove_all(root);
        fs::create_directories(root / "bin" / "folder");
        std::ofstream(root / "bin" / "program") << "#!/bin/sh\n";
        std::ofstream(root / "bin" / "text") << "text\n";
        fs::permissions(root / "bin" / "program", fs::perms::owner_all);
        fs::permissions(root / "bin" / "text", fs::perms::owner_read | fs::perms::owner_write);
        fs::create_symlink("program", root / "bin" / "alias");
        root = fs::canonical(root);
    }
    ~StartNameTest() override { fs::remove_all(root); }

    fs::path root;
};

TEST_F(StartNameTest, FindsTheFileAShellRan) {
    const std::string bin = (root / "bin").string();
    const std::string program = (root / "bin" / "program").string();
    struct Case {
        std::string name;
        std::string directory;
        std::optional<std::string> searchPath; // PATH; none when unset
        std::string found;
    };
    const Case cases[] = {
        {"bin/program", root.string(), std::nullopt, program},
        {"./bin/../bin/program", root.string(), std::nullopt, program},
        {program, "", std::nullopt, program},
        {"bin/program", "", std::nullopt, ""}, // no start directory to take it against
        {"bin/alias", root.string(), std::nullopt, program},
        {"program", root.string(), std::nullopt, ""}, // PATH unset
        {"program", root.string(), "/nonexistent", ""},
        {"program", "/", "/nonexistent::" + bin, program},
        {"program", root.string(), "bin", program},
        {"program", bin, "/nonexistent:", program}, // the empty entry: the start directory
        {"alias", "/", bin, program},
        {"text", "/", bin, ""},
        {"folder", "/", bin, ""},
        {"bin/text", root.string(), std::nullopt, ""},
        {"bin/program", bin, bin, ""}, // a name with a slash is not looked up
        {"", root.string(), bin, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            ProgramOfStartName(c.name, c.directory, c.searchPath ? c.searchPath->c_str() : nullptr),
            c.found)
            << c.name << " in " << c.directory;
    }
}

// Whom a link and its folder belong to in the link table: the user who writes, another user, or
// a third one.
enum class Owner { Me, Other, Third };

// Ids of no account, which only root gives files to; the throwaway user runs as ThrowawayUser.
constexpr uid_t ThrowawayUser = 4141;
constexpr uid_t OtherUser = 4242;
constexpr uid_t ThirdUser = 4343;

uid_t UidOf(Owner owner, uid_t me) {
    switch (owner) {
    case Owner::Me:
        return me;
    case Owner::Other:
        return OtherUser;
    case Owner::Third:
        break;
    }
    return ThirdUser;
}

// What the file layer does for the link, asked as the user `me`: bit 0 the check found it
// possible, bit 1 it was a foreign link, bit 2 the write succeeded. As root for another user,
// in a child process that becomes that user.
int ReplaceThroughLink(const fs::path& link, uid_t me) {
    const auto replace = [&link] {
        const FileReplacing check = CheckFileReplacing(link.string());
        return (check == FileReplacing::Possible ? 1 : 0) |
               (check == FileReplacing::ForeignLink ? 2 : 0) |
               (WriteFileReplacing(link.string(), "new") ? 4 : 0);
    };
    if (me == geteuid()) {
        return replace();
    }
    const pid_t child = fork();
    if (child == 0) {
        const bool became = setgroups(0, nullptr) == 0 && setgid(me) == 0 && setuid(me) == 0;
        _exit(became ? replace() : 64);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 65;
}

// A link planted in a shared sticky folder (/tmp) by another user is not followed, as the
// kernel's fs.protected_symlinks does not follow it; every other link is, its target replaced
// and the link kept. For root and for a normal user (a throwaway one, made from root: CI and
// this machine run as root).
TEST(FileLinks, ALinkIsFollowedOnlyWhereTheSystemWouldFollowIt) {
    struct Case {
        Owner link;
        Owner folder;
        bool sticky;
        bool worldWritable;
        bool followed;
    };
    const Case cases[] = {
        // the folder of /tmp: only the user's own links and the folder owner's are followed
        {Owner::Me, Owner::Me, true, true, true},
        {Owner::Me, Owner::Other, true, true, true},
        {Owner::Other, Owner::Other, true, true, true},
        {Owner::Other, Owner::Me, true, true, false},
        {Owner::Third, Owner::Other, true, true, false},
        // any other folder: every link
        {Owner::Other, Owner::Me, false, true, true},
        {Owner::Other, Owner::Me, true, false, true},
        {Owner::Other, Owner::Me, false, false, true},
        {Owner::Third, Owner::Other, false, true, true},
        {Owner::Third, Owner::Other, true, false, true},
        {Owner::Me, Owner::Other, false, false, true},
    };
    const bool root = geteuid() == 0;
    const fs::path scratch =
        fs::temp_directory_path() / ("tarvik-links-" + std::to_string(getpid()));
    for (const uid_t me : {geteuid(), ThrowawayUser}) {
        if (me == ThrowawayUser && !root) {
            continue; // only root becomes another user
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("as ") + std::to_string(me) + ": link of " +
                         std::to_string(UidOf(c.link, me)) + ", folder of " +
                         std::to_string(UidOf(c.folder, me)) + (c.sticky ? ", sticky" : "") +
                         (c.worldWritable ? ", world-writable" : ""));
            if (!root && (c.link != Owner::Me || c.folder != Owner::Me)) {
                continue; // only root gives files to other users
            }
            fs::remove_all(scratch);
            const fs::path shared = scratch / "shared";
            const fs::path own = scratch / "own";
            fs::create_directories(shared);
            fs::create_directories(own);
            // The user's own folder and file, which it may write, reached by the link.
            const fs::path target = own / "flash.bin";
            std::ofstream(target) << "old";
            ASSERT_EQ(chmod(scratch.c_str(), 0755), 0);
            ASSERT_EQ(chown(own.c_str(), me, me), 0);
            ASSERT_EQ(chown(target.c_str(), me, me), 0);
            const fs::path link = shared / "backup.bin";
            fs::create_symlink(target, link);
            ASSERT_EQ(lchown(link.c_str(), UidOf(c.link, me), static_cast<gid_t>(-1)), 0);
            ASSERT_EQ(chown(shared.c_str(), UidOf(c.folder, me), static_cast<gid_t>(-1)), 0);
            ASSERT_EQ(chmod(shared.c_str(),
                            0755 | (c.sticky ? S_ISVTX : 0) | (c.worldWritable ? S_IWOTH : 0)),
                      0);

            EXPECT_EQ(ReplaceThroughLink(link, me), c.followed ? 1 | 4 : 2);
            std::ifstream in(target);
            const std::string content((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(content, c.followed ? "new" : "old");
            EXPECT_TRUE(fs::is_symlink(link)) << "the link is kept";
            EXPECT_EQ(std::distance(fs::directory_iterator(own), fs::directory_iterator()), 1)
                << "a temporary file was left behind";
            EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), 1);
        }
    }
    fs::remove_all(scratch);
}

// A link to a link: each one is held to the rule in its own folder.
TEST(FileLinks, EveryLinkOfAChainIsHeldToTheRule) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root gives a link to another user: CI runs as root";
    }
    const fs::path root = fs::temp_directory_path() / ("tarvik-chain-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "mine");
    fs::create_directories(root / "shared");
    std::ofstream(root / "mine" / "flash.bin") << "old";
    fs::create_symlink(root / "mine" / "flash.bin", root / "shared" / "planted");
    fs::create_symlink(root / "shared" / "planted", root / "mine" / "backup.bin");
    ASSERT_EQ(lchown((root / "shared" / "planted").c_str(), OtherUser, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(chmod((root / "shared").c_str(), 01777), 0);
    const std::string first = (root / "mine" / "backup.bin").string();
    EXPECT_EQ(CheckFileReplacing(first), FileReplacing::ForeignLink);
    EXPECT_FALSE(WriteFileReplacing(first, "new"));
    std::ifstream in(root / "mine" / "flash.bin");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "old");
    fs::remove_all(root);
}

} // namespace
