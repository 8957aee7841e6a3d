/*
 * Tests readSharedFolderFile and foreignSharedEntry. The first test, which needs root, builds each
 * case in a fresh temp folder. It makes the folder either sticky and open to all or owner-only,
 * and gives the folder and the entry to chosen users. The read must be refused exactly when the
 * entry sits in a shared folder and belongs to neither us nor the folder's owner. A refusal leaves
 * data empty and carries the same message foreignSharedEntry returns. The second test separates
 * "missing" (nothing there, or a dangling link) from "unreadable" (a loop, a folder, a FIFO, or a
 * file past the size limit). None of these counts as foreign.
 */
#include "platform/fs/SharedFolderFile.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pelimor::platform;
using pelimor::testing::TempFolder;

namespace {

namespace fs = std::filesystem;
using Outcome = SharedFolderRead::Outcome;

// A user id other than ours, given to folders and entries by chown.
constexpr uid_t otherUser = 65534;

// The kernel's protected_symlinks and protected_regular rules, kept for reads: in a sticky folder
// others may write, a link or a file is used only when it is ours or the folder owner's.
TEST(SharedFolderFile, ReadsOnlyWhatTheKernelsRulesWouldLetItWrite) {
    // Only root may give a file to another user.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give files to another user";
    }
    struct Case {
        const char *name;
        bool sharedFolder;
        uid_t folderOwner;
        bool link;
        uid_t entryOwner;
        Outcome expected;
    };
    const uid_t us = ::geteuid();
    const Case cases[] = {
        {"our file in a shared folder", true, us, false, us, Outcome::read},
        {"another user's file in a shared folder", true, us, false, otherUser, Outcome::refused},
        {"another user's link in a shared folder", true, us, true, otherUser, Outcome::refused},
        {"our link in a shared folder", true, us, true, us, Outcome::read},
        {"the folder owner's file in their shared folder", true, otherUser, false, otherUser, Outcome::read},
        {"the folder owner's link in their shared folder", true, otherUser, true, otherUser, Outcome::read},
        {"another user's file in a folder that is not shared", false, us, false, otherUser, Outcome::read},
        {"another user's link in a folder that is not shared", false, us, true, otherUser, Outcome::read},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const fs::path place = folder.path() / "place";
        fs::create_directory(place);
        fs::permissions(place,
                        c.sharedFolder ? fs::perms::all | fs::perms::sticky_bit : fs::perms::owner_all);
        // A group of -1 leaves the group unchanged.
        ASSERT_EQ(::chown(place.c_str(), c.folderOwner, static_cast<gid_t>(-1)), 0);
        const fs::path name = place / "settings.conf";
        // A link's target lies outside the shared folder, in a place of ours.
        const fs::path file = c.link ? folder.path() / "target.conf" : name;
        TempFolder::write(file, "contents");
        if (c.link) {
            fs::create_symlink(file, name);
        }
        // lchown gives away the link itself and leaves its target alone.
        ASSERT_EQ(::lchown(name.c_str(), c.entryOwner, static_cast<gid_t>(-1)), 0);

        const SharedFolderRead read = readSharedFolderFile(name);
        EXPECT_EQ(read.outcome, c.expected);
        // foreignSharedEntry gives a value only in the cases the read refuses.
        EXPECT_EQ(foreignSharedEntry(name).has_value(), c.expected == Outcome::refused);
        if (c.expected == Outcome::read) {
            EXPECT_EQ(read.data, "contents");
        } else {
            EXPECT_EQ(read.data, "");
            EXPECT_EQ(read.refusal, (c.link ? "refusing to follow link " : "refusing to use ") +
                                        name.string() + ": it belongs to another user in a shared folder");
            EXPECT_EQ(foreignSharedEntry(name), read.refusal);
        }
    }
}

TEST(SharedFolderFile, NothingThereALinkToNothingAndWhatIsNoFileAreToldApart) {
    TempFolder folder;
    const fs::path missing = folder.path() / "missing.conf";
    EXPECT_EQ(readSharedFolderFile(missing).outcome, Outcome::missing);
    const fs::path dangling = folder.path() / "dangling.conf";
    fs::create_symlink(folder.path() / "nowhere.conf", dangling);
    EXPECT_EQ(readSharedFolderFile(dangling).outcome, Outcome::missing) << "the first write creates it";
    const fs::path loop = folder.path() / "loop.conf";
    fs::create_symlink(loop, loop);
    // A link that points at itself cannot be resolved, so it reads as unreadable rather than
    // missing.
    EXPECT_EQ(readSharedFolderFile(loop).outcome, Outcome::unreadable);
    EXPECT_EQ(readSharedFolderFile(folder.path()).outcome, Outcome::unreadable) << "a folder";
    // A FIFO at the name neither hangs the reader nor reads as settings.
    const fs::path fifo = folder.path() / "fifo.conf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(readSharedFolderFile(fifo).outcome, Outcome::unreadable);
    const fs::path big = folder.path() / "big.conf";
    TempFolder::write(big, "0123456789");
    // The size limit is inclusive: the 10-byte file is refused under a limit of 9 and read in full
    // under a limit of 10.
    EXPECT_EQ(readSharedFolderFile(big, 9).outcome, Outcome::unreadable);
    EXPECT_EQ(readSharedFolderFile(big, 10).data, "0123456789");
    for (const fs::path &path : {missing, dangling, loop, fifo, big}) {
        EXPECT_EQ(foreignSharedEntry(path), std::nullopt) << path;
    }
}

} // namespace
