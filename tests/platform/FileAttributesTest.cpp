/*
 * Tests regularFileAttributes, which reports size and modification time in seconds since 1970 for
 * a regular file only. A final symbolic link is not followed, but links earlier in the path are. A
 * link, a FIFO, a folder, a missing path and an empty path all give nullopt.
 */
#include "platform/fs/FileAttributes.h"

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

using namespace pelimor::platform;
namespace fs = std::filesystem;

TEST(FileAttributes, RegularFilesOnlyWithoutFollowingAFinalLink) {
    char pattern[] = "/tmp/pelimor-attributes-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    const fs::path file = folder / "file";
    std::ofstream(file) << "12345";

    const auto attributes = regularFileAttributes(file);
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->size, 5u);
    // The file was just written, so its time must be within a minute of now.
    EXPECT_LT(std::fabs(attributes->modifiedSince1970 - static_cast<double>(std::time(nullptr))), 60);

    // Reached through a linked folder, the file still counts: only the last component is not followed.
    fs::create_directory_symlink(folder, folder / "linked-folder");
    EXPECT_EQ(regularFileAttributes(folder / "linked-folder" / "file"), attributes);

    fs::create_symlink(file, folder / "link");
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(regularFileAttributes(folder / "link"), std::nullopt);
    EXPECT_EQ(regularFileAttributes(folder / "fifo"), std::nullopt);
    EXPECT_EQ(regularFileAttributes(folder), std::nullopt);
    EXPECT_EQ(regularFileAttributes(folder / "missing"), std::nullopt);
    EXPECT_EQ(regularFileAttributes(""), std::nullopt);
    fs::remove_all(folder);
}
