/*
 * Tests HookToken against the real file system. Each test builds a token file under a fresh
 * temporary folder, then checks what HookToken::read returns and what HookToken::loadOrCreate
 * keeps, replaces or refuses. The fixture always uses folder/Pelimor/hook-token. put writes text
 * there with the folder at 0700, and statOf inspects a link itself, not its target. The cases
 * cover trimmed length, permissions, links, FIFOs, folders that others may write or own, and the
 * XDG data location.
 */
#include "PelimorCore/HookToken.h"

#include "platform/fs/AtomicFile.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pelimor;
namespace fs = std::filesystem;

namespace {

class HookTokenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array.
        // The Pelimor folder is not made here, so each test starts with neither the folder nor the
        // file.
        char pattern[] = "/tmp/pelimor-token-XXXXXX";
        folder = mkdtemp(pattern);
        file = folder / "Pelimor" / "hook-token";
    }
    void TearDown() override { fs::remove_all(folder); }

    void put(const std::string &text, mode_t mode = 0600) {
        fs::create_directories(file.parent_path());
        // The folder is set to 0700 after creating it, whatever the umask. Later tests show that a
        // folder others may write makes read refuse the token.
        chmod(file.parent_path().c_str(), 0700);
        std::ofstream(file, std::ios::binary) << text;
        // The mode is applied only after the text is written. This lets a mode such as 0200 or
        // 0644 be set on a file that already holds its content.
        chmod(file.c_str(), mode);
    }
    static std::string contents(const fs::path &path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static struct stat statOf(const fs::path &path) {
        struct stat st {};
        // lstat is used rather than stat. A symlinked file or folder then reports the link itself,
        // so the S_ISDIR and S_ISREG checks fail while a link remains.
        lstat(path.c_str(), &st);
        return st;
    }
    // Freshly made tokens are expected as 64 lowercase hex characters. A stored token need not
    // look like this to be kept, as the 40 non-hex case shows.
    static bool isNewToken(const std::string &text) {
        return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
    }

    fs::path folder;
    fs::path file;
};

TEST_F(HookTokenTest, CreatesAPrivateTokenAndReusesItWithoutRewriting) {
    const std::string token = HookToken::loadOrCreate(file);
    EXPECT_TRUE(isNewToken(token)) << token;
    EXPECT_EQ(contents(file), token);
    EXPECT_EQ(statOf(file).st_mode & 07777, 0600u);
    EXPECT_EQ(statOf(file.parent_path()).st_mode & 07777, 0700u);
    EXPECT_EQ(HookToken::read(file), token);

    // An unchanged inode on the second call shows the file was reused as it stands rather than
    // written again.
    const ino_t inode = statOf(file).st_ino;
    EXPECT_EQ(HookToken::loadOrCreate(file), token);
    EXPECT_EQ(statOf(file).st_ino, inode);

    fs::remove(file);
    // Once the file is gone a new random token is made, so it differs from the first.
    EXPECT_NE(HookToken::loadOrCreate(file), token);
}

TEST_F(HookTokenTest, ReadsAndReusesByTrimmedLength) {
    const std::string sixtyFour(64, 'a');
    struct Case {
        const char *name;
        std::string stored;
        std::optional<std::string> read;
        bool replaced;
    };
    // read returns any non-blank trimmed content, but loadOrCreate keeps only content of at least
    // 32 characters. For example, 31 'x' are read back yet replaced, while a space, 32 'x' and
    // "\r\n" trim to 32 and are kept with the file untouched.
    const Case cases[] = {
        {"line end trimmed", sixtyFour + "\n", sixtyFour, false},
        {"31 characters", std::string(31, 'x'), std::string(31, 'x'), true},
        {"32 characters", " " + std::string(32, 'x') + "\r\n", std::string(32, 'x'), false},
        {"only white space", "  \n \t\r\n", std::nullopt, true},
        {"empty", "", std::nullopt, true},
        {"40 non-hex characters", "Zq!#-%&()=?Zq!#-%&()=?Zq!#-%&()=?Zq!#-%&",
         "Zq!#-%&()=?Zq!#-%&()=?Zq!#-%&()=?Zq!#-%&", false},
        // Characters, not bytes, are counted: 31 characters in 32 bytes are too few.
        {"31 characters in 32 bytes", std::string(30, 'x') + "\xc3\xa9", std::string(30, 'x') + "\xc3\xa9",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        put(c.stored);
        // Every case is checked twice on the same file. read first shows what is stored, then
        // loadOrCreate decides whether to keep it or write a fresh token.
        EXPECT_EQ(HookToken::read(file), c.read);
        const std::string token = HookToken::loadOrCreate(file);
        if (c.replaced) {
            EXPECT_TRUE(isNewToken(token)) << token;
            EXPECT_EQ(contents(file), token);
        } else {
            EXPECT_EQ(token, c.read);
            EXPECT_EQ(contents(file), c.stored);
        }
    }
}

TEST_F(HookTokenTest, ReadReplacesInvalidUtf8AndGivesNoneWithoutAFile) {
    EXPECT_EQ(HookToken::read(file), std::nullopt);
    put("ab\xff"
        "cd\n");
    // The byte 0xff is not valid UTF-8 and comes back as U+FFFD (EF BF BD). The trailing newline
    // is trimmed.
    EXPECT_EQ(HookToken::read(file), "ab\xef\xbf\xbd"
                                     "cd");
    fs::remove(file);
    fs::create_directory(file);
    // A folder standing at the token's path reads as no token rather than an error.
    EXPECT_EQ(HookToken::read(file), std::nullopt);
}

TEST_F(HookTokenTest, ReplacesATokenOthersCouldRead) {
    const std::string old(64, 'a');
    // The content is 64 characters, long enough to keep, so only its 0644 mode, readable by
    // others, causes it to be replaced.
    put(old, 0644);
    const std::string fresh = HookToken::loadOrCreate(file);
    EXPECT_TRUE(isNewToken(fresh));
    EXPECT_EQ(statOf(file).st_mode & 07777, 0600u);

    // A short token in a file we cannot even read is replaced by a readable private file.
    put(std::string(31, 'x'), 0200);
    EXPECT_TRUE(isNewToken(HookToken::loadOrCreate(file)));
    EXPECT_EQ(statOf(file).st_mode & 07777, 0600u);
}

// Whatever a link leads to could be any file of the user's (an API key, say): it is never read as the
// token, never sent, never written; the link itself gives way to a real private folder and file.
TEST_F(HookTokenTest, NeverTakesOrWritesAFileReachedThroughALink) {
    // At 64 characters the secret passes the length rule, so only the link checks keep it from
    // being taken as the token.
    const std::string secret = "sk-" + std::string(61, 'k');
    const fs::path pelimor = file.parent_path();
    auto secretFile = [&](const fs::path &path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << secret;
        chmod(path.c_str(), 0600);
    };
    struct Case {
        const char *name;
        std::function<void()> arrange;
        std::optional<fs::path> target; // what the link leads to
    };
    const fs::path key = folder / "api-key";
    const fs::path elsewhere = folder / "elsewhere";
    const Case cases[] = {
        {"symlinked token file",
         [&] {
             secretFile(key);
             fs::create_directory(pelimor);
             fs::create_symlink(key, file);
         },
         key},
        {"hard-linked token file",
         [&] {
             secretFile(key);
             fs::create_directory(pelimor);
             // A hard link gives the key file a second name of the same inode. The final check
             // that the key's link count is back to 1 shows the name was replaced rather than
             // written through.
             fs::create_hard_link(key, file);
         },
         key},
        {"symlinked folder",
         [&] {
             secretFile(elsewhere / "hook-token");
             chmod(elsewhere.c_str(), 0700);
             fs::create_directory_symlink(elsewhere, pelimor);
         },
         elsewhere / "hook-token"},
        // Opened without blocking: a FIFO must not hang the tool or the listener's start.
        {"FIFO as the token file",
         [&] {
             fs::create_directory(pelimor);
             mkfifo(file.c_str(), 0600);
         },
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Everything is cleared before each case so every arrangement starts from an empty data
        // folder.
        fs::remove_all(pelimor);
        fs::remove_all(elsewhere);
        fs::remove(key);
        c.arrange();

        EXPECT_EQ(HookToken::read(file), std::nullopt);
        const std::string token = HookToken::loadOrCreate(file);
        EXPECT_TRUE(isNewToken(token)) << token;
        const struct stat folderStat = statOf(pelimor);
        EXPECT_TRUE(S_ISDIR(folderStat.st_mode));
        // Masking with 022 checks that neither group nor others may write the folder.
        EXPECT_EQ(folderStat.st_mode & 022, 0u);
        const struct stat fileStat = statOf(file);
        EXPECT_TRUE(S_ISREG(fileStat.st_mode));
        EXPECT_EQ(fileStat.st_nlink, 1u);
        EXPECT_EQ(fileStat.st_mode & 07777, 0600u);
        EXPECT_EQ(HookToken::read(file), token);
        if (c.target) {
            EXPECT_EQ(contents(*c.target), secret);
            EXPECT_EQ(statOf(*c.target).st_nlink, 1u);
        }
    }
}

// Others who may write the folder may swap the token under us; once the folder is closed to them a
// token that is still ours alone is kept, so running hook tools need no new one.
TEST_F(HookTokenTest, ClosesAFolderOthersMayWriteBeforeTrustingIt) {
    const std::string token(64, 'a');
    // 0770 lets the group write, 0707 lets others write, and 01777 is world-writable with the
    // sticky bit. read refuses each, while loadOrCreate narrows the folder to 0700 and keeps the
    // existing 0600 token.
    for (const mode_t mode : {0770u, 0707u, 01777u}) {
        SCOPED_TRACE(mode);
        put(token);
        chmod(file.parent_path().c_str(), mode);
        EXPECT_EQ(HookToken::read(file), std::nullopt);
        EXPECT_EQ(HookToken::loadOrCreate(file), token);
        EXPECT_EQ(statOf(file.parent_path()).st_mode & 07777, 0700u);
        EXPECT_EQ(HookToken::read(file), token);
    }
}

TEST_F(HookTokenTest, AFolderOfAnotherUserGivesNoToken) {
    // Changing a folder's owner with chown needs root, so the test is skipped otherwise.
    if (geteuid() != 0) {
        GTEST_SKIP() << "giving a folder to another user needs root";
    }
    const passwd *nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const std::string token(64, 'a');

    // Their folder can be neither trusted nor repaired; nothing in it is touched.
    put(token);
    ASSERT_EQ(chown(file.parent_path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    EXPECT_EQ(HookToken::read(file), std::nullopt);
    // A folder owned by another user makes loadOrCreate throw FileError, and the file's content is
    // left as it was.
    EXPECT_THROW(HookToken::loadOrCreate(file), platform::FileError);
    EXPECT_EQ(contents(file), token);

    // Their file in our folder is no token either, and makes way for one of ours.
    ASSERT_EQ(chown(file.parent_path().c_str(), 0, 0), 0);
    ASSERT_EQ(chown(file.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    EXPECT_EQ(HookToken::read(file), std::nullopt);
    const std::string fresh = HookToken::loadOrCreate(file);
    EXPECT_TRUE(isNewToken(fresh));
    EXPECT_EQ(statOf(file).st_uid, 0u);
}

TEST_F(HookTokenTest, ThrowsWhenTheFolderCannotBeMade) {
    // A regular file named Pelimor stands where the folder must go, so the folder cannot be
    // created and loadOrCreate throws.
    std::ofstream(folder / "Pelimor") << "a file where the folder should be";
    EXPECT_THROW(HookToken::loadOrCreate(file), platform::FileError);
}

TEST_F(HookTokenTest, LivesInTheUserDataFolder) {
    const char *saved = std::getenv("XDG_DATA_HOME");
    // The value is copied, because a later setenv may invalidate the pointer returned by getenv.
    // It is restored at the end so other tests see the environment unchanged.
    const std::string restore = saved ? saved : "";
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    // The path is built from XDG_DATA_HOME followed by Pelimor/hook-token.
    EXPECT_EQ(HookToken::ownURL(), folder / "Pelimor" / "hook-token");
    if (saved) {
        setenv("XDG_DATA_HOME", restore.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}

} // namespace
