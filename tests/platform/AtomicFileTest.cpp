#include "platform/fs/AtomicFile.h"
#include "platform/fs/WriteLeftovers.h"
#include "tests/platform/KilledWriter.h"
#include "tests/support/TempFolder.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pelimor::platform;
namespace fs = std::filesystem;

namespace {

class AtomicFileTest : public ::testing::Test {
protected:
    pelimor::testing::TempFolder temporary;
    const fs::path folder = temporary.path();

    static std::string contents(const fs::path &path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static mode_t modeOf(const fs::path &path) {
        struct stat st {};
        stat(path.c_str(), &st);
        return st.st_mode & 07777;
    }
};

TEST_F(AtomicFileTest, CreatesWithTheRequestedModeAndLeavesNoTemporaryFile) {
    const fs::path file = folder / "token";
    writeFileAtomically(file, "secret", 0600);
    EXPECT_EQ(contents(file), "secret");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(AtomicFileTest, KeepsAnExistingFilesMode) {
    const fs::path file = folder / "settings.json";
    writeFileAtomically(file, "{}", 0640);
    writeFileAtomically(file, "{\"a\":1}", 0644);
    EXPECT_EQ(modeOf(file), 0640u);
    EXPECT_EQ(contents(file), "{\"a\":1}");
}

TEST_F(AtomicFileTest, WritesThroughASymlinkAndKeepsTheLink) {
    fs::create_directory(folder / "real");
    const fs::path target = folder / "real" / "settings.json";
    writeFileAtomically(target, "old", 0600);
    const fs::path link = folder / "settings.json";
    fs::create_symlink("real/settings.json", link);

    writeFileAtomically(link, "new");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contents(target), "new");
    EXPECT_EQ(modeOf(target), 0600u);
}

// In a sticky, world-writable folder a link is followed only as the kernel's protected-symlinks rule
// would: when it belongs to the writer or to the folder's owner. Another user's link is refused and
// the file it names is left alone.
TEST_F(AtomicFileTest, FollowsALinkInASharedStickyFolderOnlyWhenTheKernelWould) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a link to another user";
    }
    const fs::path shared = folder / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const fs::path dotfile = folder / "dotfile";
    writeFileAtomically(dotfile, "mine", 0600);
    const uid_t other = 65534;

    struct Case {
        const char *name;
        uid_t linkOwner;
        uid_t folderOwner;
        bool followed;
    };
    const Case cases[] = {
        {"another user's link", other, 0, false},
        {"our own link", 0, 0, true},
        {"the folder owner's link", other, other, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFileAtomically(dotfile, "mine");
        ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, 0), 0);
        ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
        const fs::path link = shared / "export.json";
        fs::remove(link);
        fs::create_symlink(dotfile, link);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, 0), 0);
        if (c.followed) {
            writeFileAtomically(link, "export");
            EXPECT_EQ(contents(dotfile), "export");
        } else {
            try {
                writeFileAtomically(link, "export");
                ADD_FAILURE() << "the link was followed";
            } catch (const FileError &error) {
                EXPECT_NE(std::string(error.what()).find(link.string()), std::string::npos) << error.what();
            }
            EXPECT_EQ(contents(dotfile), "mine");
        }
        EXPECT_TRUE(fs::is_symlink(link));
    }
    // Outside a sticky folder the link is ours to follow whoever owns it (the folder guards it).
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    ASSERT_EQ(::lchown((shared / "export.json").c_str(), other, 0), 0);
    writeFileAtomically(shared / "export.json", "plain");
    EXPECT_EQ(contents(dotfile), "plain");
}

TEST_F(AtomicFileTest, FailureLeavesTheOldFileAndNoLitter) {
    const fs::path file = folder / "a";
    writeFileAtomically(file, "old");
    EXPECT_THROW(writeFileAtomically(folder / "missing" / "b", "x"), FileError);
    fs::create_directory(folder / "dir");
    EXPECT_THROW(writeFileAtomically(folder / "dir", "x"), FileError);
    EXPECT_EQ(contents(file), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

// A logout ends Pelimor with whatever it was writing: a large file part written must leave nothing
// behind that the next write of that file does not take away, and the file itself as it was. Where
// the file system has no unnamed files the copy has a name while it is written, and goes all the same.
TEST_F(AtomicFileTest, AWriteKilledPartWayLeavesNothingTheNextWriteKeeps) {
    const std::string large(40u << 20, 'x');
    struct Case {
        const char *what;
        const char *name;
        bool replaceMode;
        bool unnamedCopies;
    } const cases[] = {
        {"an agent's settings file", "settings.json", false, true},
        {"a private copy made beside it", "settings.json.pelimor-backup", true, true},
        {"a file system without unnamed files", "settings.json", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pelimor::testing::TempFolder where;
        const fs::path file = where.path() / c.name;
        writeFileAtomically(file, "{\"model\": \"opus\"}");
        const int signal = pelimor::testing::signalEndingWrite(
            [&] {
                StagedFile::unnamedCopies = c.unnamedCopies;
                StagedFile(file, large, 0600, c.replaceMode).commit();
            },
            1u << 20);
        EXPECT_EQ(signal, SIGXFSZ) << "the write was to be cut short at its first mebibyte";
        EXPECT_EQ(contents(file), "{\"model\": \"opus\"}");
        EXPECT_EQ(pelimor::testing::namesIn(where.path()).size(), c.unnamedCopies ? 1u : 2u);

        writeFileAtomically(file, "{}");
        EXPECT_EQ(pelimor::testing::namesIn(where.path()), std::vector<std::string>{c.name});
        EXPECT_EQ(contents(file), "{}");
    }
}

// What a write takes away beside its file is only what an earlier write of that same file left: a
// name of Pelimor's form with the mark, still holding what the mark says and open for writing nowhere,
// or without a mark and empty (created, and ended before it could be marked).
// A file of the user's with such a name, a save that went into a marked file, a file still being
// written, another file's leftover and the bare temporaries of earlier versions all stay.
TEST_F(AtomicFileTest, AWriteDeletesOnlyWhatAWriteOfThatFileCutShortLeft) {
    enum class Mark { none, digest, unfinished };
    struct Case {
        const char *what;
        const char *name;
        bool empty;
        Mark mark;
        bool savedIntoAfterwards;
        bool openForWriting;
        bool deleted;
    } const cases[] = {
        {"Pelimor's copy, marked", ".settings.json.pelimor-0123456789abcdef", false, Mark::digest, false,
         false, true},
        {"a copy left while it was filled", ".settings.json.pelimor-0123456789abcdef", false,
         Mark::unfinished, false, false, true},
        {"the user's file with such a name", ".settings.json.pelimor-0123456789abcdef", false, Mark::none,
         false, false, false},
        {"a marked file a save went into", ".settings.json.pelimor-0123456789abcdef", false, Mark::digest,
         true, false, false},
        {"a marked file open for writing", ".settings.json.pelimor-0123456789abcdef", false, Mark::digest,
         false, true, false},
        {"a copy still being filled", ".settings.json.pelimor-0123456789abcdef", false, Mark::unfinished,
         false, true, false},
        {"another file's leftover", ".other.json.pelimor-0123456789abcdef", false, Mark::digest, false, false,
         false},
        {"not quite the form", ".settings.json.pelimor-0123456789ABCDEF", false, Mark::digest, false, false,
         false},
        {"an earlier version's temporary", ".settings.json.a1B2c3", false, Mark::none, false, false, false},
        {"a copy ended the instant it was created", ".settings.json.pelimor-0123456789abcdef", true,
         Mark::none, false, false, true},
        {"a copy just created", ".settings.json.pelimor-0123456789abcdef", true, Mark::none, false, true,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pelimor::testing::TempFolder where;
        const fs::path file = where.path() / "settings.json";
        const fs::path left = where.path() / c.name;
        writeFileAtomically(file, "{}");
        const std::string data = c.empty ? "" : "{\"model\": \"opus\"}";
        writeFileAtomically(left, data);
        const int fd = ::open(left.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        if (c.mark == Mark::digest) {
            ASSERT_TRUE(markAsLeftover(fd, leftoverDigest(data).value()));
        } else if (c.mark == Mark::unfinished) {
            ASSERT_TRUE(markAsUnfinished(fd));
        }
        if (c.savedIntoAfterwards) {
            ASSERT_EQ(::pwrite(fd, "{\"model\": \"haiku\"}", 19, 0), 19);
        }
        if (!c.openForWriting) {
            ::close(fd);
        }
        writeFileAtomically(file, "{\"a\": 1}");
        EXPECT_EQ(fs::exists(left), !c.deleted);
        if (c.openForWriting) {
            ::close(fd);
        }
    }
}

TEST_F(AtomicFileTest, ReadRegularFileRefusesWhatIsNotAFile) {
    writeFileAtomically(folder / "f", "abc");
    EXPECT_EQ(readRegularFile(folder / "f"), "abc");
    EXPECT_EQ(readRegularFile(folder / "missing"), std::nullopt);
    EXPECT_EQ(readRegularFile(folder), std::nullopt);
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(readRegularFile(folder / "fifo"), std::nullopt); // must not block
    EXPECT_EQ(readRegularFile(folder / "f", 2), std::nullopt);
}

} // namespace
