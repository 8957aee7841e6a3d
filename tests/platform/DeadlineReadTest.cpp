/*
 * Tests readToEnd, which reads a descriptor until end of file but returns nullopt if that end does
 * not come within the time limit, and isTerminal. A second thread writes into a pipe while the
 * main thread reads it. Other cases cover a pipe whose writer is already closed, a pipe whose
 * writer stays open and a descriptor that is not open.
 */
#include "platform/io/DeadlineRead.h"

#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace pelimor::platform;
using namespace std::chrono_literals;

namespace {

// Owns both ends of a pipe; closeWriter sets the write end to -1 so the destructor does not close
// it a second time.
struct Pipe {
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        closeWriter();
        ::close(fds[0]);
    }
    void closeWriter() {
        if (fds[1] >= 0) {
            ::close(fds[1]);
            fds[1] = -1;
        }
    }
    int fds[2] = {-1, -1};
};

TEST(DeadlineReadTest, ReadsEverythingUntilTheWriterCloses) {
    Pipe pipe;
    // More than a pipe holds, written while the reader reads.
    const std::string data(1 << 20, 'p');
    // The write loop resends the remainder because a pipe write may take fewer bytes than asked,
    // and it blocks once the pipe is full until readToEnd drains it.
    std::thread writer([&] {
        std::string_view rest = data;
        while (!rest.empty()) {
            const ssize_t n = ::write(pipe.fds[1], rest.data(), rest.size());
            ASSERT_GT(n, 0);
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        // Closing the write end is what gives the reader its end of file.
        pipe.closeWriter();
    });
    EXPECT_EQ(readToEnd(pipe.fds[0], 5000ms), data);
    writer.join();

    Pipe empty;
    empty.closeWriter();
    // A writer closed before any data arrives gives an empty string, not nullopt.
    EXPECT_EQ(readToEnd(empty.fds[0], 5000ms), "");
}

TEST(DeadlineReadTest, GivesNothingWhenTheEndDoesNotComeInTime) {
    Pipe pipe;
    // The write end stays open, so no end of file ever comes; readToEnd must drop the 11 bytes it
    // read and give up well within 2 seconds.
    ASSERT_EQ(::write(pipe.fds[1], "{\"partial\":", 11), 11);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(readToEnd(pipe.fds[0], 50ms), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

    // A descriptor that is not open.
    const int closed = ::dup(pipe.fds[0]);
    ::close(closed);
    EXPECT_EQ(readToEnd(closed, 50ms), std::nullopt);
    EXPECT_FALSE(isTerminal(pipe.fds[0]));
}

} // namespace
