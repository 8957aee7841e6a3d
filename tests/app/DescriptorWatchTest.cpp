/*
 * Checks that DescriptorWatch calls its handler through the Qt event loop whenever the descriptor
 * has data. A false return from the handler ends the watch for good, even while data keeps
 * arriving.
 */
#include "PelimorApp/DescriptorWatch.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace pelimor;

namespace {

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void send() { ASSERT_EQ(::write(fds[1], "x", 1), 1); }
    // The handler reads the byte each send wrote, so the read end is empty again before the next
    // step.
    void drain() {
        char byte = 0;
        ASSERT_EQ(::read(fds[0], &byte, 1), 1);
    }
};

void runEvents() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

} // namespace

TEST(DescriptorWatch, ProcessesWhatArrivesAndStopsForGoodOnceTheConnectionIsGone) {
    Pipe pipe;
    int calls = 0;
    bool connected = true;
    DescriptorWatch watch(pipe.fds[0], [&] {
        ++calls;
        pipe.drain();
        return connected;
    });
    EXPECT_TRUE(watch.active());
    runEvents();
    EXPECT_EQ(calls, 0) << "nothing to read yet";

    pipe.send();
    runEvents();
    EXPECT_EQ(calls, 1);

    // Returning false on the second call ends the watch, after which sends are no longer counted.
    connected = false;
    pipe.send();
    runEvents();
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(watch.active());

    // A hung-up descriptor stays readable; it is no longer looked at.
    pipe.send();
    runEvents();
    EXPECT_EQ(calls, 2);
}

TEST(DescriptorWatch, ANegativeDescriptorWatchesNothing) {
    DescriptorWatch watch(-1, [] { return true; });
    EXPECT_FALSE(watch.active());
}
