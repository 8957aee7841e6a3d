#include "PelimorCore/HookToken.h"

#include "platform/fs/AtomicFile.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pelimor;
namespace fs = std::filesystem;

namespace {

class HookTokenTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelimor-token-XXXXXX";
        folder = mkdtemp(pattern);
        file = folder / "Pelimor" / "hook-token";
    }
    void TearDown() override { fs::remove_all(folder); }

    void put(const std::string &text, mode_t mode = 0600) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        chmod(file.c_str(), mode);
    }
    static std::string contents(const fs::path &path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static struct stat statOf(const fs::path &path) {
        struct stat st {};
        lstat(path.c_str(), &st);
        return st;
    }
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

    const ino_t inode = statOf(file).st_ino;
    EXPECT_EQ(HookToken::loadOrCreate(file), token);
    EXPECT_EQ(statOf(file).st_ino, inode);

    fs::remove(file);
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
    EXPECT_EQ(HookToken::read(file), "ab\xef\xbf\xbd"
                                     "cd");
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_EQ(HookToken::read(file), std::nullopt);
}

TEST_F(HookTokenTest, ReplacesATokenOthersCouldReadOrThatIsALink) {
    const std::string old(64, 'a');
    put(old, 0644);
    const std::string fresh = HookToken::loadOrCreate(file);
    EXPECT_TRUE(isNewToken(fresh));
    EXPECT_EQ(statOf(file).st_mode & 07777, 0600u);

    // A short token in a file we cannot even read is replaced by a readable private file.
    put(std::string(31, 'x'), 0200);
    EXPECT_TRUE(isNewToken(HookToken::loadOrCreate(file)));
    EXPECT_EQ(statOf(file).st_mode & 07777, 0600u);

    // A link is replaced by a file of our own; what it pointed at is left alone.
    const fs::path elsewhere = folder / "elsewhere";
    std::ofstream(elsewhere) << old;
    fs::remove(file);
    fs::create_symlink(elsewhere, file);
    const std::string again = HookToken::loadOrCreate(file);
    EXPECT_TRUE(isNewToken(again));
    EXPECT_TRUE(S_ISREG(statOf(file).st_mode));
    EXPECT_EQ(contents(elsewhere), old);
}

TEST_F(HookTokenTest, ThrowsWhenTheFolderCannotBeMade) {
    std::ofstream(folder / "Pelimor") << "a file where the folder should be";
    EXPECT_THROW(HookToken::loadOrCreate(file), platform::FileError);
}

TEST_F(HookTokenTest, LivesInTheUserDataFolder) {
    const char *saved = std::getenv("XDG_DATA_HOME");
    const std::string restore = saved ? saved : "";
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    EXPECT_EQ(HookToken::ownURL(), folder / "Pelimor" / "hook-token");
    if (saved) {
        setenv("XDG_DATA_HOME", restore.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}

} // namespace
