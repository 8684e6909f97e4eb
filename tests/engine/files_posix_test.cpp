#include "files.h"
#include "files_posix.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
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

// Whom a link and its folder belong to in the link table: this process's user, the folder's
// owner, or a third user.
enum class Owner { Me, Other, Third };

constexpr uid_t OtherUser = 4242; // ids of no account: only root gives files to them
constexpr uid_t ThirdUser = 4343;

uid_t UidOf(Owner owner) {
    switch (owner) {
    case Owner::Me:
        return geteuid();
    case Owner::Other:
        return OtherUser;
    case Owner::Third:
        break;
    }
    return ThirdUser;
}

// A link planted in a shared sticky folder (/tmp) by another user is not followed, as the
// kernel's fs.protected_symlinks does not follow it; every other link is, its target replaced.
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
    const fs::path root = fs::temp_directory_path() / ("tarvik-links-" + std::to_string(getpid()));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("link of ") + std::to_string(UidOf(c.link)) + ", folder of " +
                     std::to_string(UidOf(c.folder)) + (c.sticky ? ", sticky" : "") +
                     (c.worldWritable ? ", world-writable" : ""));
        if (geteuid() != 0 && (c.link != Owner::Me || c.folder != Owner::Me)) {
            continue; // only root gives files to other users: CI runs as root
        }
        fs::remove_all(root);
        const fs::path shared = root / "shared";
        const fs::path own = root / "own";
        fs::create_directories(shared);
        fs::create_directories(own);
        const fs::path target = own / "flash.bin";
        std::ofstream(target) << "old";
        const fs::path link = shared / "backup.bin";
        fs::create_symlink(target, link);
        ASSERT_EQ(lchown(link.c_str(), UidOf(c.link), static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(chown(shared.c_str(), UidOf(c.folder), static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(chmod(shared.c_str(),
                        0755 | (c.sticky ? S_ISVTX : 0) | (c.worldWritable ? S_IWOTH : 0)),
                  0);

        EXPECT_EQ(CheckFileReplacing(link.string()),
                  c.followed ? FileReplacing::Possible : FileReplacing::ForeignLink);
        EXPECT_EQ(WriteFileReplacing(link.string(), "new"), c.followed);
        std::ifstream in(target);
        const std::string content((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(content, c.followed ? "new" : "old");
        EXPECT_TRUE(fs::is_symlink(link)) << "the link is kept";
        EXPECT_EQ(std::distance(fs::directory_iterator(own), fs::directory_iterator()), 1)
            << "a temporary file was left behind";
        EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), 1);
    }
    fs::remove_all(root);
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
