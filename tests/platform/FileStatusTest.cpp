/*
 * Tests fileStatus, which reports type, size, file number and modification time and can leave a
 * final link unfollowed when its second argument is false. It also tests readRegularFileRange,
 * which reads part of a regular file and returns nullopt for anything else, optionally only if the
 * file number matches.
 */
#include "platform/fs/FileStatus.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace pelimor::platform;
using pelimor::testing::TempFolder;

namespace {

TEST(FileStatusTest, TellsFilesFoldersAndOtherThingsApart) {
    TempFolder folder;
    const std::string file = folder / "f";
    TempFolder::write(file, "hello");
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const auto status = fileStatus(file);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->isRegular());
    EXPECT_EQ(status->size, 5u);
    EXPECT_NE(status->fileNumber, 0u);
    EXPECT_TRUE(fileStatus(folder.path())->isDirectory());
    // Anything neither regular nor a folder, such as a FIFO, is other.
    EXPECT_EQ(fileStatus(fifo)->type, FileStatus::Type::other);
    EXPECT_EQ(fileStatus(folder / "missing"), std::nullopt);
}

TEST(FileStatusTest, KeepsFullPrecisionModificationTimes) {
    TempFolder folder;
    const std::string file = folder / "f";
    TempFolder::write(file, "x");
    // The second timespec is the modification time; 1,700,000,123 seconds plus 500,000,000
    // nanoseconds must come back as 1,700,000,123.5 seconds.
    const timespec times[2] = {{1'700'000'000, 0}, {1'700'000'123, 500'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_DOUBLE_EQ(fileStatus(file)->modificationTime, 1'700'000'123.5);
}

TEST(FileStatusTest, CanLeaveAFinalLinkUnfollowed) {
    TempFolder folder;
    const std::filesystem::path file = folder / "file";
    TempFolder::write(file, "12345");
    std::filesystem::create_symlink(file, folder / "link");
    std::filesystem::create_directory_symlink(folder.path(), folder / "linked-folder");

    EXPECT_TRUE(fileStatus(folder / "link")->isRegular());
    // Unfollowed, the link itself is reported, as other.
    EXPECT_EQ(fileStatus(folder / "link", false)->type, FileStatus::Type::other);
    // Only the last component is left unfollowed: a file reached through a linked folder still counts.
    EXPECT_EQ(fileStatus(folder.path() / "linked-folder" / "file", false), fileStatus(file));
    // An empty path gives nullopt.
    EXPECT_EQ(fileStatus("", false), std::nullopt);
}

TEST(FileStatusTest, ReadsARangeOfARegularFileOnly) {
    TempFolder folder;
    const std::string file = folder / "f";
    TempFolder::write(file, "0123456789");
    // Offset 3, length 4 gives "3456". A length past the end gives what remains: from 8, only
    // "89". An offset past the end gives an empty string, not nullopt.
    EXPECT_EQ(readRegularFileRange(file, 3, 4), "3456");
    EXPECT_EQ(readRegularFileRange(file, 8, 100), "89");
    EXPECT_EQ(readRegularFileRange(file, 50, 10), "");
    EXPECT_EQ(readRegularFileRange(file, 0, 2, fileStatus(file)->fileNumber), "01");
    // A file number that does not match the file's own gives nullopt instead of the bytes.
    EXPECT_EQ(readRegularFileRange(file, 0, 2, fileStatus(file)->fileNumber + 1), std::nullopt);

    // Neither blocks: a FIFO without a writer, a device that never ends.
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO with no writer, an endless device, a folder and a missing path all return nullopt
    // without blocking.
    EXPECT_EQ(readRegularFileRange(fifo, 0, 10), std::nullopt);
    EXPECT_EQ(readRegularFileRange("/dev/zero", 0, 10), std::nullopt);
    EXPECT_EQ(readRegularFileRange(folder.path(), 0, 10), std::nullopt);
    EXPECT_EQ(readRegularFileRange(folder / "missing", 0, 10), std::nullopt);
}

} // namespace
