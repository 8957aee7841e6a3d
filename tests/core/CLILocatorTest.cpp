/*
 * Tests CLILocator against a temporary home folder. searchFolders lists three fixed system
 * folders, then six per-user folders under home, then one bin folder for each node version under
 * .nvm. exists is true only when an executable file, not a folder, with the given name is in one
 * of them, and names containing a slash or empty names never match.
 */
#include "PelimorCore/CLILocator.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace pelimor;
namespace fs = std::filesystem;

namespace {

class CLILocatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelimor-locator-XXXXXX";
        // mkdtemp replaces the XXXXXX in place and creates the folder, so the pattern must be a
        // writable char array.
        home = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(home); }

    // Writes a small shell script; owner_all gives it read, write and execute, and the other
    // choice drops execute.
    void program(const fs::path &folder, const std::string &name, bool executable = true) {
        fs::create_directories(home / folder);
        std::ofstream(home / folder / name) << "#!/bin/sh\n";
        fs::permissions(home / folder / name,
                        executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    }

    // A name no real system folder holds, so the fixed system folders cannot answer for the home.
    const std::string name = "pelimor-test-agent-cli";
    fs::path home;
};

} // namespace

TEST_F(CLILocatorTest, FindsProgramsOnlyInTheListedFolders) {
    program("bin", name);
    // home/bin is not a search folder, so a program there is not found.
    EXPECT_FALSE(CLILocator::exists(name, home));
    program(".bun/bin", name);
    EXPECT_TRUE(CLILocator::exists(name, home));
}

TEST_F(CLILocatorTest, EveryPerUserFolderCounts) {
    for (const char *folder :
         {".local/bin", ".npm-global/bin", ".bun/bin", ".volta/bin", ".yarn/bin", ".local/share/pnpm"}) {
        SCOPED_TRACE(folder);
        // The home is emptied before each folder, so only the folder under test can answer.
        fs::remove_all(home);
        fs::create_directories(home);
        program(folder, name);
        EXPECT_TRUE(CLILocator::exists(name, home));
    }
}

TEST_F(CLILocatorTest, LooksInEveryNodeVersion) {
    fs::create_directories(home / ".nvm/versions/node/v18.20.0/bin");
    program(".nvm/versions/node/v22.1.0/bin", name);
    EXPECT_TRUE(CLILocator::exists(name, home));
    fs::remove_all(home / ".nvm/versions/node/v22.1.0");
    program(".nvm/versions/node/v18.20.0/bin", name);
    EXPECT_TRUE(CLILocator::exists(name, home));
    // Nine fixed folders plus the one node version folder that still exists (v18.20.0) make 10.
    EXPECT_EQ(CLILocator::searchFolders(home).size(), 10u);
}

TEST_F(CLILocatorTest, IgnoresFilesThatAreNotExecutableProgramsAndNamesWithSlashes) {
    program(".local/bin", name, false);
    EXPECT_FALSE(CLILocator::exists(name, home));
    fs::create_directories(home / ".local/bin/folder-named-like-a-program");
    // A folder carries the execute bit but is still not a program.
    EXPECT_FALSE(CLILocator::exists("folder-named-like-a-program", home));
    program("bin", name);
    // A name with a slash is refused, even though it is looked up relative to a different home.
    EXPECT_FALSE(CLILocator::exists("../../bin/" + name, home / ".local/bin"));
    EXPECT_FALSE(CLILocator::exists("", home));
}

TEST_F(CLILocatorTest, WithoutNvmTheNineFixedFoldersAreSearched) {
    const std::vector<fs::path> expected = {
        "/home/linuxbrew/.linuxbrew/bin", "/usr/local/bin",  "/usr/bin",          home / ".local/bin",
        home / ".npm-global/bin",         home / ".bun/bin", home / ".volta/bin", home / ".yarn/bin",
        home / ".local/share/pnpm",
    };
    // The system folders come first, then the per-user ones, in this fixed order.
    EXPECT_EQ(CLILocator::searchFolders(home), expected);
}
