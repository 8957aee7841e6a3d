/*
 * Tests SystemPowerControl against logind and a systemd manager on a private system bus. Sleep
 * locks are logind inhibitors, read back through logindListInhibitors. The lid comes from logind's
 * LidClosed property. Wake events are transient systemd timers, which the fixture's methods keep
 * in a dictionary so they can be listed, stopped and described. PowerResult pairs an ok flag with
 * notRun, the error text of a call that could not run; a missing bus must show in that text, or in
 * a false or nullopt result.
 */
#include "platform/power/SystemPowerControl.h"
#include "platform/dbus/LogindInhibitor.h"
#include "tests/support/Eventually.h"
#include "tests/support/PrivateBus.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace pelimor::platform;
using pelimor::testing::eventually;
using pelimor::testing::PrivateBus;

namespace {

constexpr const char *logindName = "org.freedesktop.login1";
constexpr const char *systemdName = "org.freedesktop.systemd1";
constexpr const char *systemdPath = "/org/freedesktop/systemd1";
constexpr const char *systemdManager = "org.freedesktop.systemd1.Manager";
constexpr const char *owner = "studio.marblequiver.pelimor";

TEST(SystemPowerControlTest, TheLidClosedLockFollowsRequestsAndTheLidIsRead) {
    PrivateBus bus(BusKind::system);
    // The process id is kept so that logind can be stopped near the end, which makes the bus call
    // fail.
    const pid_t logind = bus.startTemplate("logind", logindName);
    SystemPowerControl power;

    // A successful result is ok with no notRun text.
    EXPECT_EQ(power.disableSleep(), (PowerResult{true, std::nullopt}));
    EXPECT_TRUE(power.holdsLock());
    EXPECT_EQ(power.sleepDisabled(), true);
    {
        // A separate connection reads the inhibitors as logind holds them, not as
        // SystemPowerControl reports them.
        BusConnection connection = bus.connect();
        const auto inhibitors = logindListInhibitors(connection).value_or(std::vector<LogindInhibitor>{});
        ASSERT_EQ(inhibitors.size(), 1u);
        EXPECT_EQ(inhibitors[0].what, "sleep:idle:handle-lid-switch");
        EXPECT_EQ(inhibitors[0].who, "studio.marblequiver.pelimor.helper");
        EXPECT_EQ(inhibitors[0].why, "Pelimor lid-closed mode");
        EXPECT_EQ(inhibitors[0].mode, "block");
    }
    EXPECT_EQ(power.disableSleep(), (PowerResult{true, std::nullopt})) << "a second lock replaces the first";
    // The count is polled rather than read once, so that the replaced inhibitor's release has time
    // to reach logind; exactly one must remain.
    EXPECT_TRUE(eventually([&] {
        BusConnection connection = bus.connect();
        return logindListInhibitors(connection).value_or(std::vector<LogindInhibitor>{}).size() == 1;
    }));

    EXPECT_EQ(power.enableSleep(), (PowerResult{true, std::nullopt}));
    EXPECT_TRUE(eventually([&] { return power.sleepDisabled() == false; }));

    // logind answers nothing for LidClosed until the property is set, so the lid is unknown rather
    // than open.
    EXPECT_EQ(power.lidClosed(), std::nullopt);
    bus.setBoolProperty(logindName, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "LidClosed",
                        true);
    EXPECT_EQ(power.lidClosed(), true);
    EXPECT_EQ(power.sleepNow(), (PowerResult{true, std::nullopt}));

    // With logind gone, taking the lock fails with the bus's ServiceUnknown error in notRun, and
    // the lock's state becomes unknown (nullopt) instead of false.
    bus.stopMock(logind);
    const PowerResult withoutLogind = power.disableSleep();
    EXPECT_FALSE(withoutLogind.ok);
    ASSERT_TRUE(withoutLogind.notRun);
    EXPECT_NE(withoutLogind.notRun->find("ServiceUnknown"), std::string::npos) << *withoutLogind.notRun;
    EXPECT_EQ(power.sleepDisabled(), std::nullopt);
}

TEST(SystemPowerControlTest, NoBusMeansNothingRuns) {
    // The system bus address points at a socket path that does not exist, so no connection can be
    // made.
    pelimor::testing::ScopedEnvironment system("DBUS_SYSTEM_BUS_ADDRESS",
                                               "unix:path=/nonexistent/pelimor/bus");
    SystemPowerControl power;
    EXPECT_EQ(power.disableSleep(), (PowerResult{false, "no system bus"}));
    EXPECT_EQ(power.enableSleep(), (PowerResult{true, std::nullopt})) << "letting go needs nobody";
    EXPECT_EQ(power.sleepNow(), (PowerResult{false, "no system bus"}));
    // Without a bus, scheduling reports false and listing reports nullopt, so that case is told
    // apart from an empty list.
    EXPECT_FALSE(power.schedulePowerEvent(1700000000, owner, "wake"));
    EXPECT_EQ(power.scheduledPowerEvents(), std::nullopt);
}

// systemd's manager as far as wake timers need it: transient units are remembered by name.
class SystemdTimersTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus.startMock(systemdName, systemdPath, systemdManager);
        // StartTransientUnit takes a unit name, a mode, the unit's properties and auxiliary units.
        // It keeps the properties as a dict and the auxiliary units as given, under the unit's
        // name, and creates the dict on first use.
        bus.addMethod(systemdName, systemdPath, systemdManager, "StartTransientUnit", "ssa(sv)a(sa(sv))", "o",
                      "if not hasattr(self, 'units'): self.units = {}\n"
                      "self.units[str(args[0])] = (dict((str(k), v) for k, v in args[2]), args[3])\n"
                      "ret = '/org/freedesktop/systemd1/job/1'");
        // The patterns are ignored: every stored unit is listed, sorted by name, as the ten-field
        // tuple ListUnitsByPatterns returns.
        bus.addMethod(
            systemdName, systemdPath, systemdManager, "ListUnitsByPatterns", "asas", "a(ssssssouso)",
            "ret = [(n, '', 'loaded', 'active', 'waiting', '', '/org/freedesktop/systemd1/unit/u', 0, "
            "'', '/') for n in sorted(getattr(self, 'units', {}))]");
        // Stopping a unit that was never started, or was already stopped, raises systemd's
        // NoSuchUnit error.
        bus.addMethod(systemdName, systemdPath, systemdManager, "StopUnit", "ss", "o",
                      "import dbus\n"
                      "if str(args[0]) not in getattr(self, 'units', {}):\n"
                      "    raise dbus.exceptions.DBusException('not loaded', "
                      "name='org.freedesktop.systemd1.NoSuchUnit')\n"
                      "del self.units[str(args[0])]\n"
                      "ret = '/org/freedesktop/systemd1/job/2'");
        // Describe exists only here. It joins with '|' the calendar text of the first
        // TimersCalendar entry, WakeSystem, RemainAfterElapse and the first auxiliary unit's name.
        bus.addMethod(systemdName, systemdPath, systemdManager, "Describe", "s", "s",
                      "p, aux = self.units[str(args[0])]\n"
                      "ret = '%s|%s|%s|%s' % (p['TimersCalendar'][0][1], bool(p['WakeSystem']), "
                      "bool(p['RemainAfterElapse']), aux[0][0])");
    }

    std::string describe(const std::string &unit) {
        BusConnection connection = bus.connect();
        BusMessage reply =
            connection.call(systemdName, systemdPath, systemdManager, "Describe", "s", unit.c_str());
        const char *text = nullptr;
        // A failed call or read gives an empty string, so the comparison fails instead of the test
        // crashing.
        return reply && sd_bus_message_read(reply.get(), "s", &text) >= 0 ? text : "";
    }

    PrivateBus bus{BusKind::system};
};

TEST_F(SystemdTimersTest, AWakeEventIsATransientTimerThatWakesTheSystem) {
    SystemPowerControl power;
    // The unit is named after the owner, "-wake-" and the time in whole seconds. The timer wakes
    // the system, is not kept after it elapses, and starts a service with the same stem.
    ASSERT_TRUE(power.schedulePowerEvent(1700000000.0, owner, "wake"));
    EXPECT_EQ(describe("studio.marblequiver.pelimor-wake-1700000000.timer"),
              "2023-11-14 22:13:20 UTC|True|False|studio.marblequiver.pelimor-wake-1700000000.service");
}

TEST_F(SystemdTimersTest, EventsAreListedAndCancelledByOwner) {
    SystemPowerControl power;
    ASSERT_TRUE(power.schedulePowerEvent(1700000000.0, owner, "wake"));
    ASSERT_TRUE(power.schedulePowerEvent(1700000000.0, "org.example.alarm", "wake"));
    // The list follows the sorted unit names, so the other owner's event comes first. Owner, time
    // and kind are read back from each name.
    EXPECT_EQ(power.scheduledPowerEvents(), (std::vector<ScheduledPowerEvent>{
                                                {"org.example.alarm", 1700000000.0, "wake"},
                                                {owner, 1700000000.0, "wake"},
                                            }));
    EXPECT_TRUE(power.cancelPowerEvent(1700000000.0, owner, "wake"));
    EXPECT_EQ(power.scheduledPowerEvents(),
              (std::vector<ScheduledPowerEvent>{{"org.example.alarm", 1700000000.0, "wake"}}));
    // The second stop meets NoSuchUnit, and cancelPowerEvent still reports success.
    EXPECT_TRUE(power.cancelPowerEvent(1700000000.0, owner, "wake")) << "already gone counts as cancelled";
}

} // namespace
