#include "platform/proc/FileWriters.h"

#include "tests/support/TempFolder.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pelimor::platform;
using pelimor::testing::TempFolder;

namespace {

// Where the installer cannot take a lease, a program with the file open for writing is found by
// its descriptors in /proc, whichever process holds it and however it opened it.
TEST(FileWritersTest, AProgramWithTheFileOpenForWritingIsFoundAndAReaderIsNot) {
    TempFolder folder;
    const std::filesystem::path file = folder.path() / "settings.json";
    std::ofstream(file) << "{}";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);

    struct Case {
        const char *what;
        int flags;
        bool inAnotherProcess;
        bool writing;
    } const cases[] = {
        {"nobody has it open", -1, false, false},
        {"read only, here", O_RDONLY, false, false},
        {"read only, another process", O_RDONLY, true, false},
        {"write only, here", O_WRONLY, false, true},
        {"read and write, another process", O_RDWR, true, true},
        {"appending, another process", O_WRONLY | O_APPEND, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int fd = -1;
        pid_t child = -1;
        if (c.flags >= 0) {
            fd = ::open(file.c_str(), c.flags | O_CLOEXEC);
            ASSERT_GE(fd, 0);
        }
        if (c.inAnotherProcess) {
            int ready[2];
            ASSERT_EQ(::pipe(ready), 0);
            child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // The child keeps its own copy of the descriptor; the parent lets its own go.
                ::close(ready[0]);
                (void)::write(ready[1], "x", 1);
                ::pause();
                ::_exit(0);
            }
            ::close(ready[1]);
            char byte = 0;
            ASSERT_EQ(::read(ready[0], &byte, 1), 1);
            ::close(ready[0]);
            ::close(fd);
            fd = -1;
        }
        EXPECT_EQ(openForWritingAnywhere(st.st_dev, st.st_ino), c.writing);
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    EXPECT_FALSE(openForWritingAnywhere(st.st_dev, st.st_ino)) << "every holder has let it go";
}

} // namespace
