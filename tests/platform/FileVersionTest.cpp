/*
 * Tests fileVersion, a snapshot of a file's inode, size, regular-file flag and modified and
 * changed times, used to tell whether a file changed. It also tests changedRecently and
 * readBoundedFile. readBoundedFile reads a file only up to a byte bound and reports missing, read,
 * tooLarge or unreadable. Even when it returns no text, it can still return the file's version.
 */
#include "platform/fs/FileVersion.h"

#include "platform/fs/AtomicFile.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

using namespace pelimor::platform;
using pelimor::testing::TempFolder;
namespace fs = std::filesystem;

TEST(FileVersion, EveryWayOfChangingAFileGivesAnotherVersion) {
    TempFolder root;
    const fs::path file = root.path() / "settings.json";
    // A missing file has no version.
    EXPECT_EQ(fileVersion(file), std::nullopt);
    TempFolder::write(file, "{}");
    const auto first = fileVersion(file);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->regular);
    EXPECT_EQ(fileVersion(file), first) << "looked at again, unchanged";

    // Written in place: the same file, another version.
    TempFolder::write(file, "{\"a\": 1}");
    const auto inPlace = fileVersion(file);
    ASSERT_TRUE(inPlace);
    // Different size and times give another version while the inode stays the same.
    EXPECT_NE(inPlace, first);
    EXPECT_EQ(inPlace->inode, first->inode);

    // Replaced by rename with contents of the same size: another file.
    writeFileAtomically(file, "{\"b\": 2}");
    const auto renamed = fileVersion(file);
    ASSERT_TRUE(renamed);
    EXPECT_NE(renamed->inode, inPlace->inode);
    EXPECT_TRUE(changedRecently(*renamed));

    // utimes moves both access and modification times far into the past but also updates the
    // change time. The test therefore copies modified into changed to stand for a file left alone
    // since then.
    const timeval old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimes(file.c_str(), old), 0);
    auto settled = *fileVersion(file);
    settled.changed = settled.modified;
    EXPECT_FALSE(changedRecently(settled));
}

TEST(FileVersion, AFileIsReadOnlyWithinItsBoundAndOnlyWhenItIsARegularFile) {
    TempFolder root;
    const fs::path file = root.path() / "settings.json";
    // A missing parent folder also counts as missing, not unreadable.
    EXPECT_EQ(readBoundedFile(file, 16).outcome, BoundedRead::Outcome::missing);
    EXPECT_EQ(readBoundedFile(root.path() / "no-folder/settings.json", 16).outcome,
              BoundedRead::Outcome::missing);

    TempFolder::write(file, "{\"disableAllHooks\": true}");
    const BoundedRead read = readBoundedFile(file, 64);
    EXPECT_EQ(read.outcome, BoundedRead::Outcome::read);
    EXPECT_EQ(read.text, "{\"disableAllHooks\": true}");
    EXPECT_EQ(read.version, fileVersion(file));

    // The 25-byte text exceeds a bound of 8, so no text is returned, but the version is still
    // filled in.
    const BoundedRead tooLarge = readBoundedFile(file, 8);
    EXPECT_EQ(tooLarge.outcome, BoundedRead::Outcome::tooLarge);
    EXPECT_TRUE(tooLarge.text.empty());
    EXPECT_EQ(tooLarge.version, fileVersion(file));

    EXPECT_EQ(readBoundedFile(root.path(), 64).outcome, BoundedRead::Outcome::unreadable) << "a folder";
    const fs::path fifo = root.path() / "fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(readBoundedFile(fifo, 64).outcome, BoundedRead::Outcome::unreadable) << "without waiting";
    // The superuser can read a file whatever its mode, so this case only runs for other users.
    if (::geteuid() != 0) {
        fs::permissions(file, fs::perms::none);
        EXPECT_EQ(readBoundedFile(file, 64).outcome, BoundedRead::Outcome::unreadable);
    }
}

TEST(FileVersion, AReadStopsAtItsBoundWhateverTheFileHoldsByThen) {
    TempFolder root;
    const fs::path file = root.path() / "config.toml";
    TempFolder::write(file, std::string(16, '0'));
    // The bound is inclusive: 16 bytes fit a bound of 16, and a bound of 15 is too small.
    EXPECT_EQ(readBoundedFile(file, 16).outcome, BoundedRead::Outcome::read) << "exactly the bound";
    EXPECT_EQ(readBoundedFile(file, 15).outcome, BoundedRead::Outcome::tooLarge) << "one byte over";

    // A file that holds more than its size said when it was opened, as one that grew meanwhile: the
    // kernel's own files give their size as 0 and hold far more.
    const fs::path grown = "/proc/self/status";
    ASSERT_EQ(fileVersion(grown).value().size, 0u);
    // The read goes past the reported size of 0 and stops at the bound, so 64 bytes give tooLarge,
    // while a 1 MiB bound reads the whole file.
    const BoundedRead cut = readBoundedFile(grown, 64);
    EXPECT_EQ(cut.outcome, BoundedRead::Outcome::tooLarge);
    EXPECT_TRUE(cut.text.empty());
    const BoundedRead whole = readBoundedFile(grown, 1 << 20);
    EXPECT_EQ(whole.outcome, BoundedRead::Outcome::read);
    EXPECT_NE(whole.text.find("Name:"), std::string::npos);
}
