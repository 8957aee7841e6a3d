/*
 * Checks LogindSleepObserver, which follows logind's PrepareForSleep signal on the system bus. It
 * holds a lock that delays sleep and posts a will-sleep or did-wake handler through the owner's
 * post function. Owner records each handler call as text, and the will-sleep text notes whether
 * the lock was still held. The tests show the order: the lock is held while the handler runs, let
 * go after it, and asked for again after waking.
 */
#include "platform/dbus/LogindSleepObserver.h"
#include "tests/support/PrivateBus.h"

#include <chrono>
#include <deque>
#include <functional>
#include <gtest/gtest.h>

using namespace pelimor::platform;
using pelimor::testing::PrivateBus;
using pelimor::testing::ScopedEnvironment;

namespace {

constexpr const char *logindName = "org.freedesktop.login1";

void prepareForSleep(PrivateBus &bus, const char *sender, bool sleeping) {
    BusConnection connection = bus.connect();
    // The signal carries one variant boolean: true before sleep, false after wake. A failed ASSERT
    // here ends only this helper, not the calling test.
    ASSERT_TRUE(connection.call(sender, "/org/freedesktop/login1", "org.freedesktop.DBus.Mock", "EmitSignal",
                                "sssav", "org.freedesktop.login1.Manager", "PrepareForSleep", "b", 1, "b",
                                static_cast<int>(sleeping)))
        << connection.lastError();
}

/// The owner's side: a queue standing for its thread, and what the handlers saw.
struct Owner {
    std::deque<std::function<void()>> queue;
    std::vector<std::string> calls;
    // The handlers use this pointer to ask holdsLock(). It is valid only while the unique_ptr that
    // create() returned is alive.
    LogindSleepObserver *observer = nullptr;

    LogindSleepObserver::Post post() {
        return [this](std::function<void()> work) { queue.push_back(std::move(work)); };
    }
    std::unique_ptr<LogindSleepObserver> create() {
        auto made = LogindSleepObserver::create(
            [this] {
                calls.push_back(observer->holdsLock() ? "will sleep, locked" : "will sleep, unlocked");
            },
            [this] { calls.push_back("did wake"); }, post());
        // Handlers run only from runQueued, after create has returned, so the pointer is set
        // before any handler can use it.
        observer = made.get();
        return made;
    }
    void runQueued() {
        while (!queue.empty()) {
            // The job is moved out before popping, so work it posts is appended and run by the
            // same loop.
            std::function<void()> work = std::move(queue.front());
            queue.pop_front();
            work();
        }
    }
};

TEST(LogindSleepObserverTest, SleepIsDelayedUntilTheHandlerRanAndWakeTakesANewLock) {
    PrivateBus bus(BusKind::system);
    bus.startTemplate("logind", logindName);
    Owner owner;
    auto observer = owner.create();
    ASSERT_NE(observer, nullptr);
    EXPECT_TRUE(observer->holdsLock());

    prepareForSleep(bus, logindName, true);
    ASSERT_TRUE(bus.settle(observer->fd(), [&] { return observer->process(); }));
    EXPECT_TRUE(owner.calls.empty()) << "the handler runs from the owner's queue, never inside process()";
    owner.runQueued();
    EXPECT_EQ(owner.calls, std::vector<std::string>{"will sleep, locked"});
    EXPECT_FALSE(observer->holdsLock()) << "let go as soon as the handler returned";

    prepareForSleep(bus, logindName, false);
    ASSERT_TRUE(bus.settle(observer->fd(), [&] { return observer->process(); }));
    owner.runQueued();
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"will sleep, locked", "did wake"}));
    // The new lock is asked for without waiting; its reply comes in on a later read.
    for (int round = 0; round < 200 && !observer->holdsLock(); ++round) {
        ASSERT_TRUE(bus.settle(observer->fd(), [&] { return observer->process(); }));
    }
    EXPECT_TRUE(observer->holdsLock());
}

TEST(LogindSleepObserverTest, NoticesFromAnotherSenderAreIgnored) {
    PrivateBus bus(BusKind::system);
    bus.startTemplate("logind", logindName);
    bus.startMock("org.example.Impostor", "/org/freedesktop/login1", "org.freedesktop.login1.Manager");
    Owner owner;
    auto observer = owner.create();
    ASSERT_NE(observer, nullptr);

    prepareForSleep(bus, "org.example.Impostor", true);
    ASSERT_TRUE(bus.settle(observer->fd(), [&] { return observer->process(); }));
    EXPECT_TRUE(owner.queue.empty());
    // The impostor's notice neither queued a handler nor made the observer let go of its lock.
    EXPECT_TRUE(observer->holdsLock());
}

TEST(LogindSleepObserverTest, WithoutLogindThereIsNoLockButTheObserverRuns) {
    PrivateBus bus(BusKind::system);
    Owner owner;
    auto observer = owner.create();
    ASSERT_NE(observer, nullptr);
    // With logind absent the observer is still created, but it has no lock to hold.
    EXPECT_FALSE(observer->holdsLock());
}

TEST(LogindSleepObserverTest, NoSystemBusMeansNoObserver) {
    ScopedEnvironment system("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/pelimor/system_bus_socket");
    Owner owner;
    // Without a reachable system bus create answers nullptr.
    EXPECT_EQ(owner.create(), nullptr);
}

} // namespace
