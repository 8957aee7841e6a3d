#include "platform/fs/FileInfo.h"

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
    void SetUp() override {
        char pattern[] = "/tmp/pelimor-fileinfo-XXXXXX";
        folder = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

} // namespace

TEST_F(FileInfoTest, ExecutableMeansARegularFileThisProcessMayRun) {
    const fs::path tool = folder / "tool";
    std::ofstream(tool) << "#!/bin/sh\n";
    EXPECT_FALSE(isExecutableFile(tool));
    fs::permissions(tool, fs::perms::owner_all);
    EXPECT_TRUE(isExecutableFile(tool));
    fs::create_symlink(tool, folder / "link");
    EXPECT_TRUE(isExecutableFile(folder / "link"));
    EXPECT_FALSE(isExecutableFile(folder));
    EXPECT_FALSE(isExecutableFile(folder / "missing"));
}

TEST_F(FileInfoTest, Listing) {
    std::ofstream(folder / "a") << "x";

    fs::create_directory(folder / "b");
    auto names = directoryEntryNames(folder);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(directoryEntryNames(folder / "missing").empty());
}
