#include "files.h"
#include "files_posix.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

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

} // namespace
