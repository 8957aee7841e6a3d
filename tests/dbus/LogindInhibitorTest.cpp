/*
 * Checks the logind helpers on a private system bus. logindInhibit takes a lock and returns its
 * descriptor, logindListInhibitors and SystemInhibitorListing read back the held locks, and
 * logindLidClosed reads LidClosed. The fixture starts logind's template before each test. listed()
 * opens a fresh connection every time, so it sees logind's current view. The tests close a lock's
 * descriptor or kill the process holding it, then poll the listing until the entry disappears.
 */
#include "platform/dbus/LogindInhibitor.h"
#include "tests/support/PrivateBus.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace pelimor::platform;
using pelimor::testing::PrivateBus;

namespace {

constexpr const char *logindName = "org.freedesktop.login1";

class LogindInhibitorTest : public ::testing::Test {
protected:
    void SetUp() override { bus.startTemplate("logind", logindName); }

    std::vector<LogindInhibitor> listed() {
        auto connection = BusConnection::open(BusKind::system);
        // EXPECT is used rather than ASSERT because gtest's fatal assertions only work in
        // functions returning void.
        EXPECT_TRUE(connection);
        auto inhibitors = logindListInhibitors(*connection);
        EXPECT_TRUE(inhibitors);
        return inhibitors.value_or(std::vector<LogindInhibitor>{});
    }

    // Locks are matched by their `why` text alone, which is unique within each test.
    static bool listsWhy(const std::vector<LogindInhibitor> &inhibitors, std::string_view why) {
        return std::any_of(inhibitors.begin(), inhibitors.end(),
                           [&](const LogindInhibitor &inhibitor) { return inhibitor.why == why; });
    }

    // logind drops a lock when it sees the descriptor's other end hang up, which it notices on its
    // own schedule; the test waits for that peer, not for a fixed time.
    bool waitUntilGone(std::string_view why) {
        // 500 tries 10 ms apart give logind roughly five seconds, plus the time each listing
        // takes.
        for (int attempt = 0; attempt < 500; ++attempt) {
            if (!listsWhy(listed(), why)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    PrivateBus bus{BusKind::system};
};

TEST_F(LogindInhibitorTest, ALockIsListedWhileItsDescriptorIsOpen) {
    auto connection = BusConnection::open(BusKind::system);
    ASSERT_TRUE(connection);
    std::optional<OwnedFd> lock =
        logindInhibit(*connection, "sleep:idle", "Pelimor", "testing a lock", "block");
    ASSERT_TRUE(lock);
    EXPECT_TRUE(lock->isOpen());

    const auto inhibitors = listed();
    // The template starts with no locks, so exactly one entry means this lock, with every field
    // passed through unchanged.
    ASSERT_EQ(inhibitors.size(), 1u);
    EXPECT_EQ(inhibitors[0].what, "sleep:idle");
    EXPECT_EQ(inhibitors[0].who, "Pelimor");
    EXPECT_EQ(inhibitors[0].why, "testing a lock");
    EXPECT_EQ(inhibitors[0].mode, "block");

    // reset closes the descriptor, which is the only way a lock is given back.
    lock->reset();
    EXPECT_TRUE(waitUntilGone("testing a lock"));
}

TEST_F(LogindInhibitorTest, ALockGoesWithTheProcessThatHeldIt) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child takes the lock on its own connection, writes 1 or 0 to the pipe to say whether it
    // got it, then blocks in pause so the lock lives until it is killed.
    if (child == 0) {
        close(ready[0]);
        auto connection = BusConnection::open(BusKind::system);
        auto lock = connection ? logindInhibit(*connection, "sleep", "holder", "held by a child", "block")
                               : std::nullopt;
        const char byte = lock ? 1 : 0;
        (void)!write(ready[1], &byte, 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    // The parent blocks on the pipe so it lists only after the child has reported.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    ASSERT_EQ(byte, 1) << "the child could not take its lock";
    EXPECT_TRUE(listsWhy(listed(), "held by a child"));

    // SIGKILL can't be caught, so the child never releases the lock itself; its descriptors close
    // when it dies, and waitpid reaps it.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(waitUntilGone("held by a child"));
}

TEST_F(LogindInhibitorTest, LidClosedIsReadWhenLogindHasIt) {
    auto connection = BusConnection::open(BusKind::system);
    ASSERT_TRUE(connection);
    // The template has no LidClosed property until setBoolProperty adds it, and a missing property
    // reads as nullopt, not false.
    EXPECT_EQ(logindLidClosed(*connection), std::nullopt) << "the template has no lid";

    bus.setBoolProperty(logindName, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "LidClosed",
                        true);
    EXPECT_EQ(logindLidClosed(*connection), true);
    bus.setBoolProperty(logindName, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "LidClosed",
                        false);
    EXPECT_EQ(logindLidClosed(*connection), false);
}

TEST_F(LogindInhibitorTest, SystemListingReadsTheSystemBus) {
    SystemInhibitorListing listing;
    // An empty vector means logind answered with no locks, as opposed to nullopt for no answer.
    EXPECT_EQ(listing.listInhibitors(), std::vector<LogindInhibitor>{});
}

// The listing keeps its connection between listings; losing logind or the whole bus must cost one
// listing at most, never every later one.
TEST(SystemInhibitorListingTest, ListsAgainAfterLogindOrTheBusReturns) {
    SystemInhibitorListing listing;
    {
        PrivateBus bus(BusKind::system);
        const pid_t logind = bus.startTemplate("logind", logindName);
        EXPECT_EQ(listing.listInhibitors(), std::vector<LogindInhibitor>{});
        EXPECT_EQ(listing.listInhibitors(), std::vector<LogindInhibitor>{}) << "on the kept connection";
        bus.stopMock(logind);
        // With logind stopped the listing answers nullopt, yet the next listing on the same
        // connection works once it is back.
        EXPECT_EQ(listing.listInhibitors(), std::nullopt);
        bus.startTemplate("logind", logindName);
        EXPECT_EQ(listing.listInhibitors(), std::vector<LogindInhibitor>{});
    }
    // A second bus replaces the one that closed, so the listing has to notice the hang-up and
    // connect again.
    PrivateBus replacement(BusKind::system);
    replacement.startTemplate("logind", logindName);
    EXPECT_EQ(listing.listInhibitors(), std::vector<LogindInhibitor>{}) << "the old bus hung up";
}

TEST(SystemInhibitorListingTest, AnswersNoneWithoutLogind) {
    PrivateBus bus(BusKind::system);
    SystemInhibitorListing listing;
    // A bus with nobody owning logind's name answers nullopt.
    EXPECT_EQ(listing.listInhibitors(), std::nullopt);
}

} // namespace
