/*
 * Checks SleepAssertion against mock services on private buses. The keep-awake type is checked as
 * a logind sleep lock, read back with logindListInhibitors, and the screen type as a ScreenSaver
 * inhibition, read back with a Held test method. Locks are taken with acquire and dropped by
 * release or by the assertion's destruction. The tests also cover logind going away and buses or
 * services that are missing.
 */
#include "PelimorCore/SleepAssertion.h"
#include "platform/dbus/LogindInhibitor.h"
#include "tests/support/Eventually.h"
#include "tests/support/PrivateBus.h"

#include <gtest/gtest.h>

using namespace pelimor;
using pelimor::testing::PrivateBus;
using pelimor::testing::ScopedEnvironment;
using platform::BusConnection;
using platform::BusKind;
using platform::LogindInhibitor;

namespace {

std::vector<LogindInhibitor> listed() {
    auto bus = BusConnection::open(BusKind::system);
    // A missing bus and a failed listing both give an empty list, so callers see either as no
    // locks.
    return bus ? platform::logindListInhibitors(*bus).value_or(std::vector<LogindInhibitor>{})
               : std::vector<LogindInhibitor>{};
}

// The mock drops a lock when it notices the hang-up on its own schedule.
bool eventuallyEmpty() {
    return pelimor::testing::eventually([] { return listed().empty(); });
}

TEST(PowerAssertionsTest, TheKeepAwakeAssertionIsALogindSleepLock) {
    PrivateBus bus(BusKind::system);
    bus.startTemplate("logind", "org.freedesktop.login1");
    {
        SleepAssertion assertion(SleepAssertion::keepAwakeType);
        ASSERT_TRUE(assertion.acquire(SleepAssertion::keepAwakeReason));
        // Fields: what, who, why, mode, uid and pid; the uid and pid are the template's fixed
        // values, not this process's.
        EXPECT_EQ(listed(), (std::vector<LogindInhibitor>{{"sleep:idle", "Pelimor",
                                                           "Pelimor: keeping the computer awake", "block",
                                                           1000, 123456}}));
        assertion.release();
        EXPECT_TRUE(eventuallyEmpty());

        // The same object can acquire again after a release.
        ASSERT_TRUE(assertion.acquire(SleepAssertion::keepAwakeReason));
        EXPECT_EQ(listed().size(), 1u);
    }
    EXPECT_TRUE(eventuallyEmpty()) << "the assertion's end releases the lock";
}

TEST(PowerAssertionsTest, ALockIsNoLongerHeldOnceLogindGoesAway) {
    PrivateBus bus(BusKind::system);
    const pid_t logind = bus.startTemplate("logind", "org.freedesktop.login1");
    SleepAssertion assertion(SleepAssertion::keepAwakeType);
    ASSERT_TRUE(assertion.acquire(SleepAssertion::keepAwakeReason));
    EXPECT_TRUE(assertion.isHeld());

    bus.stopMock(logind);
    EXPECT_FALSE(assertion.isHeld()) << "no one reads the lock's pipe any more";
    // acquire fails while no logind answers and succeeds again once a new one starts.
    EXPECT_FALSE(assertion.acquire(SleepAssertion::keepAwakeReason));

    bus.startTemplate("logind", "org.freedesktop.login1");
    EXPECT_TRUE(assertion.acquire(SleepAssertion::keepAwakeReason));
    EXPECT_EQ(listed().size(), 1u);
}

// Fixture with a mock ScreenSaver whose Inhibit stores "first: second" under a cookie counting
// from 1 and returns that cookie. UnInhibit deletes by cookie, and Held returns the stored texts
// sorted.
class ScreenSaverTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus.startMock(name, path, name);
        bus.addMethod(name, path, name, "Inhibit", "ss", "u",
                      "self.held = getattr(self, 'held', {}); self.next = getattr(self, 'next', 0) + 1; "
                      "self.held[self.next] = args[0] + ': ' + args[1]; ret = self.next");
        bus.addMethod(name, path, name, "UnInhibit", "u", "", "del self.held[int(args[0])]");
        bus.addMethod(name, path, "org.example.Test", "Held", "", "as",
                      "ret = sorted(getattr(self, 'held', {}).values())");
    }

    std::vector<std::string> held() {
        BusConnection connection = bus.connect();
        platform::BusMessage reply = connection.call(name, path, "org.example.Test", "Held");
        std::vector<std::string> texts;
        char **strv = nullptr;
        // read_strv hands over both the array and each string, so each is freed here before the
        // array.
        if (reply && sd_bus_message_read_strv(reply.get(), &strv) >= 0 && strv != nullptr) {
            for (char **text = strv; *text != nullptr; ++text) {
                texts.emplace_back(*text);
                free(*text);
            }
            free(strv);
        }
        return texts;
    }

    static constexpr const char *name = "org.freedesktop.ScreenSaver";
    static constexpr const char *path = "/org/freedesktop/ScreenSaver";
    PrivateBus bus{BusKind::session};
};

TEST_F(ScreenSaverTest, TheScreenAssertionIsAScreenSaverInhibition) {
    {
        SleepAssertion assertion(SleepAssertion::screenType);
        ASSERT_TRUE(assertion.acquire(SleepAssertion::screenReason));
        // Inhibit stored its two arguments joined by ': ', which yields this text.
        EXPECT_EQ(held(), std::vector<std::string>{"Pelimor: Pelimor: keeping the screen on"});
        assertion.release();
        EXPECT_TRUE(held().empty());
        ASSERT_TRUE(assertion.acquire(SleepAssertion::screenReason));
    }
    EXPECT_TRUE(held().empty()) << "the assertion's end releases the inhibition";
}

TEST(PowerAssertionsTest, WithoutABusOrServiceNothingIsHeld) {
    {
        ScopedEnvironment system("DBUS_SYSTEM_BUS_ADDRESS",
                                 "unix:path=/nonexistent/pelimor/system_bus_socket");
        ScopedEnvironment session("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelimor/bus");
        SleepAssertion keepAwake(SleepAssertion::keepAwakeType);
        SleepAssertion screen(SleepAssertion::screenType);
        // Both buses point at sockets that do not exist, so neither type can acquire and nothing
        // is held.
        EXPECT_FALSE(keepAwake.acquire(SleepAssertion::keepAwakeReason));
        EXPECT_FALSE(screen.acquire(SleepAssertion::screenReason));
        EXPECT_FALSE(keepAwake.isHeld());
    }
    PrivateBus system(BusKind::system);
    PrivateBus session(BusKind::session);
    SleepAssertion keepAwake(SleepAssertion::keepAwakeType);
    SleepAssertion screen(SleepAssertion::screenType);
    // An unrecognised type string fails to acquire even with both buses present.
    SleepAssertion unknown("NoDisplaySleepAssertion");
    // Here the buses exist but no services run on them.
    EXPECT_FALSE(keepAwake.acquire(SleepAssertion::keepAwakeReason)) << "a bus without logind";
    EXPECT_FALSE(screen.acquire(SleepAssertion::screenReason)) << "a session without a screen saver";
    EXPECT_FALSE(unknown.acquire("anything"));
}

} // namespace
