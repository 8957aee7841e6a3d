/*
 * Tests four queries on paths: isExecutableFile, directoryEntryNames, modeAllowsWriting and
 * hardLinkCount. Each test runs in a TempFolder owned by the fixture.
 */
#include "platform/fs/FileInfo.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pelimor::platform;
namespace fs = std::filesystem;

namespace {

class FileInfoTest : public ::testing::Test {
protected:
    pelimor::testing::TempFolder temporary;
    // Declared after temporary, so it is initialized once the temporary folder exists.
    const fs::path folder = temporary.path();
};

} // namespace

TEST_F(FileInfoTest, ExecutableMeansARegularFileThisProcessMayRun) {
    const fs::path tool = folder / "tool";
    std::ofstream(tool) << "#!/bin/sh\n";
    EXPECT_FALSE(isExecutableFile(tool));
    // owner_all replaces the mode with read, write and execute for the owner only.
    fs::permissions(tool, fs::perms::owner_all);
    EXPECT_TRUE(isExecutableFile(tool));
    fs::create_symlink(tool, folder / "link");
    // Unlike the attribute queries, this follows the link to its executable target.
    EXPECT_TRUE(isExecutableFile(folder / "link"));
    EXPECT_FALSE(isExecutableFile(folder));
    EXPECT_FALSE(isExecutableFile(folder / "missing"));
}

TEST_F(FileInfoTest, Listing) {
    std::ofstream(folder / "a") << "x";

    fs::create_directory(folder / "b");
    auto names = directoryEntryNames(folder);
    // The listing's order is not fixed, so it is sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(directoryEntryNames(folder / "missing").empty());
}

TEST_F(FileInfoTest, WritingFollowsTheModeBitsOfTheCallersClassEvenForTheSuperuser) {
    const fs::path file = folder / "file";
    std::ofstream(file) << "x";
    // Only the bits of the class the caller falls in count. As owner, 0466 is not writable even
    // though group and others may write. For a file of another user in a foreign group, 0664 is
    // not writable but 0646 is. This holds even when running as superuser.
    const struct {
        mode_t mode;
        bool someoneElses;
        bool writable;
    } cases[] = {
        {0644, false, true}, {0444, false, false}, {0466, false, false},
        {0664, true, false}, {0646, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        if (c.someoneElses) {
            // Another user and a group this process is not in: only the others' bit counts.
            if (::getuid() != 0) {
                continue;
            }
            ASSERT_EQ(::chown(file.c_str(), 65534, 65533), 0);
        }
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        EXPECT_EQ(modeAllowsWriting(file), c.writable);
    }
    EXPECT_FALSE(modeAllowsWriting(folder / "missing"));
}

TEST_F(FileInfoTest, HardLinkCountCountsTheFilesNames) {
    const fs::path file = folder / "file";
    std::ofstream(file) << "x";
    EXPECT_EQ(hardLinkCount(file), 1u);
    fs::create_hard_link(file, folder / "twin");
    fs::create_symlink(file, folder / "link");
    // The link is followed, so the count is the target's two names, file and twin.
    EXPECT_EQ(hardLinkCount(folder / "link"), 2u);
    EXPECT_EQ(hardLinkCount(folder / "missing"), std::nullopt);
}
