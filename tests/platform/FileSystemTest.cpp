/*
 * Tests setAside, which renames an entry aside within its own folder and throws FileError when it
 * cannot. It also tests entryExists and createFolders.
 */
#include "platform/fs/FileSystem.h"
#include "tests/support/TempFolder.h"

#include "platform/fs/AtomicFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace pelimor::platform;
namespace fs = std::filesystem;

namespace {

class FileSystemTest : public ::testing::Test {
protected:
    pelimor::testing::TempFolder temporary;
    const fs::path folder = temporary.path();
};

TEST_F(FileSystemTest, SetAsideNeverReplacesAnything) {
    const fs::path file = folder / "activity.json";
    writeFileAtomically(file, "first");
    // The new name is the old name, a dot, the reason and a dash, and it ends in Z. The entry no
    // longer exists under its old name.
    const fs::path first = setAside(file, "unreadable");
    EXPECT_EQ(first.parent_path(), folder);
    EXPECT_TRUE(first.filename().string().starts_with("activity.json.unreadable-2")) << first;
    EXPECT_TRUE(first.filename().string().ends_with("Z")) << first;
    EXPECT_FALSE(entryExists(file));

    // Within the same second the name is taken; the second file gets its own.
    writeFileAtomically(file, "second");
    // A name already taken is not reused or overwritten, so both set-aside files keep their
    // contents.
    const fs::path second = setAside(file, "unreadable");
    EXPECT_NE(second, first);
    EXPECT_EQ(readRegularFile(first), "first");
    EXPECT_EQ(readRegularFile(second), "second");

    EXPECT_THROW(setAside(folder / "missing", "unreadable"), FileError);
}

TEST_F(FileSystemTest, SetAsideMovesALinkNotItsTarget) {
    writeFileAtomically(folder / "real", "data");
    fs::create_symlink("real", folder / "link");
    // The link itself is renamed; its target stays where it was, with its data.
    const fs::path kept = setAside(folder / "link", "unreadable");
    EXPECT_TRUE(fs::is_symlink(kept));
    EXPECT_EQ(readRegularFile(folder / "real"), "data");
}

TEST_F(FileSystemTest, EntryExistsAndCreateFolders) {
    EXPECT_TRUE(entryExists(folder));
    EXPECT_FALSE(entryExists(folder / "missing"));
    fs::create_symlink("nowhere", folder / "dangling");
    // A link whose target is missing counts as no entry.
    EXPECT_FALSE(entryExists(folder / "dangling"));

    createFolders(folder / "a" / "b" / "c");
    EXPECT_TRUE(fs::is_directory(folder / "a" / "b" / "c"));
    // Folders that already exist are no error.
    createFolders(folder / "a" / "b"); // already there

    writeFileAtomically(folder / "plain", "x");
    // A path through a regular file throws and creates nothing.
    EXPECT_THROW(createFolders(folder / "plain" / "sub"), FileError);
    EXPECT_FALSE(entryExists(folder / "plain" / "sub"));
}

} // namespace
