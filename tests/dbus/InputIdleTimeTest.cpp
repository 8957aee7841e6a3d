/*
 * Checks InputIdleTime::secondsSinceInput, which asks its idle sources in turn and answers the
 * first reply it gets, and logindIdleSeconds, which derives idle time from logind's idle hint. The
 * clock is passed in as a function that answers a fixed `now`. This turns logind's IdleSinceHint
 * timestamp into a known number of seconds.
 */
#include "platform/input/InputIdleTime.h"
#include "tests/support/PrivateBus.h"

#include <gtest/gtest.h>

using namespace pelimor::platform;
using pelimor::testing::PrivateBus;
using pelimor::testing::ScopedEnvironment;

namespace {

// A fixed time in epoch seconds that every clock function here returns.
constexpr double now = 1'800'000'000;

// Each source stands in for the ones after it only while it answers; the X server is kept out by
// leaving $DISPLAY unset (it has its own test against a real X server).
TEST(InputIdleTimeTest, TheFirstSourceThatAnswersGivesTheIdleTime) {
    ScopedEnvironment noX("DISPLAY", std::nullopt);
    PrivateBus session(BusKind::session);
    PrivateBus system(BusKind::system);
    const pid_t mutter = session.startMock(
        "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor");
    session.addMethod("org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                      "org.gnome.Mutter.IdleMonitor", "GetIdletime", "", "t", "ret = 2500");
    const pid_t screenSaver = session.startMock("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                                "org.freedesktop.ScreenSaver");
    session.addMethod("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                      "org.freedesktop.ScreenSaver", "GetSessionIdleTime", "", "u", "ret = 7000");
    const pid_t logind =
        system.startTemplate("logind", "org.freedesktop.login1",
                             R"({"IdleHint": true, "IdleSinceHint": )" +
                                 std::to_string(static_cast<long long>(now - 90) * 1'000'000) + "}");
    InputIdleTime idle([] { return now; });

    // Stopping each service in turn lets the next one answer: 2500 ms gives 2.5 s, 7000 ms gives
    // 7.0 s, then logind gives 90 s, then nothing answers and the result is 0.
    EXPECT_DOUBLE_EQ(idle.secondsSinceInput(), 2.5) << "Mutter, in milliseconds";
    session.stopMock(mutter);
    EXPECT_DOUBLE_EQ(idle.secondsSinceInput(), 7.0) << "the screen saver, in milliseconds";
    session.stopMock(screenSaver);
    EXPECT_DOUBLE_EQ(idle.secondsSinceInput(), 90.0) << "logind, idle since its hint";
    system.stopMock(logind);
    EXPECT_DOUBLE_EQ(idle.secondsSinceInput(), 0.0) << "nobody answers";
}

TEST(InputIdleTimeTest, LogindWithoutTheIdleHintMeansInUse) {
    PrivateBus system(BusKind::system);
    system.startTemplate("logind", "org.freedesktop.login1",
                         R"({"IdleHint": false, "IdleSinceHint": 1000000})");
    BusConnection bus = system.connect();
    EXPECT_EQ(logindIdleSeconds(bus, now), 0.0);
}

TEST(InputIdleTimeTest, NoBusAtAllAnswersZero) {
    ScopedEnvironment noX("DISPLAY", std::nullopt);
    ScopedEnvironment system("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/pelimor/system_bus_socket");
    ScopedEnvironment session("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelimor/bus");
    InputIdleTime idle([] { return now; });
    // With no X display and neither bus reachable every source fails, and the answer falls back to
    // 0.
    EXPECT_EQ(idle.secondsSinceInput(), 0.0);
}

} // namespace
