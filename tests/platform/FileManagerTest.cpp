/*
 * Tests fileURI, which percent-encodes a path into a file URI, and openFolder, which runs an
 * opener program with the folder path as an argument and reports whether that worked.
 */
#include "platform/desktop/FileManager.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace pelimor::platform;
using pelimor::testing::TempFolder;
namespace fs = std::filesystem;

namespace {

TEST(FileManagerTest, FileURIsEncodeEverythingButUnreservedCharactersAndSlashes) {
    // Space, #, %, ? and each byte of a multibyte character are encoded, for example ë as %C3%AB.
    // Letters, digits, ".", "~" and "/" are kept.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/home/ada/.claude/settings.json", "file:///home/ada/.claude/settings.json"},
        {"/home/ada/My Files/#1 50%.json", "file:///home/ada/My%20Files/%231%2050%25.json"},
        {"/home/zoë/~x?y", "file:///home/zo%C3%AB/~x%3Fy"},
    };
    for (const auto &[path, uri] : cases) {
        EXPECT_EQ(fileURI(path), uri);
    }
}

// The opener gets the folder as one argument, never through a shell, whatever the folder is called.
TEST(FileManagerTest, OpeningAFolderHandsItOverAsOneArgument) {
    TempFolder root;
    const fs::path record = root.path() / "arguments";
    const fs::path opener = root.path() / "opener";
    // The opener appends each argument it receives on its own line, so the record shows how many
    // arguments arrived and what they were.
    TempFolder::write(opener, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.string() +
                                  "'; done\n");
    fs::permissions(opener, fs::perms::owner_all);
    // Were the name passed through a shell, touch would create pwned or pwned2 in the working
    // folder.
    const fs::path folder = root.path() / "a b; touch pwned $(touch pwned2)";

    EXPECT_TRUE(openFolder(folder, opener));
    std::ifstream in(record);
    // Exactly one line means the whole name arrived as one argument.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), folder.string() + "\n");
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists("pwned2"));

    EXPECT_FALSE(openFolder("relative/folder", opener)) << "could be read as an option or a URL";
    // A missing opener program makes openFolder report failure.
    EXPECT_FALSE(openFolder(root.path(), root.path() / "no-such-opener"));
}

} // namespace
