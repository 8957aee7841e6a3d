// The helper daemon as a program, on a private system bus with a mock logind: the real bus
// protocol, the real admission check and the real lock.

#include "PelimorCore/Pelimor.h"
#include "PelimorCore/PelimorHelperProtocol.h"
#include "platform/dbus/LogindInhibitor.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/PrivateBus.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pelimor;
using namespace pelimor::platform;
using namespace pelimor::testing;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Bus name the logind mock is started under and called at.
constexpr const char *logindName = "org.freedesktop.login1";

class HelperDaemonTest : public ::testing::Test {
protected:
    /// The test's user is at the machine: the daemon serves only such a user.
    void SetUp() override {
        // Every test here starts with an active local session of the test's user, which the
        // admission check requires.
        bus.startTemplate("logind", logindName);
        addSession("c1", getuid(), true);
    }

    // Tests that kill and reap the daemon themselves set daemon to -1 before this runs.
    void TearDown() override { stopChild(daemon); }

    /// A local session through the logind mock's own method; answers its object path.
    std::string addSession(const char *id, uid_t uid, bool active) {
        // AddSession takes the signature ssusb: session id, seat, user id, user name and whether
        // the session is active; the reply carries the session's object path.
        BusConnection connection = bus.connect();
        BusMessage reply =
            connection.call(logindName, "/org/freedesktop/login1", "org.freedesktop.DBus.Mock", "AddSession",
                            "ssusb", id, "seat0", static_cast<std::uint32_t>(uid), "someone", active);
        const char *path = nullptr;
        // A failed call or an unreadable reply throws with the connection's last error, so the
        // test stops at the fixture step that failed.
        if (!reply || sd_bus_message_read(reply.get(), "s", &path) < 0) {
            throw std::runtime_error("AddSession failed: " + connection.lastError());
        }
        // The string read from the reply points into the message, so it is copied into a
        // std::string before the reply is released.
        return path;
    }

    // The daemon serves once it owns the helper's name on the private bus.
    bool nameHasOwner() { return bus.hasOwner(std::string(Pelimor::helperLabel)); }

    bool running() { return !childHasEnded(daemon); }

    /// Starts the test build of the daemon and waits until it serves.
    void startDaemon(std::vector<std::string> options = {}) {
        // The test daemon's path goes first, so the given options become its arguments.
        options.insert(options.begin(), PELIMOR_HELPER_TEST_DAEMON);
        daemon = startChild(options, {.log = daemonLog()});
        // Waits for either outcome, so a daemon that exits at once does not leave the test
        // waiting; the following check then shows its log.
        ASSERT_TRUE(eventually([&] { return nameHasOwner() || !running(); }));
        ASSERT_TRUE(running()) << fileText(daemonLog());
    }

    fs::path daemonLog() const { return bus.folder() / "helper.log"; }

    /// Runs the admitted client program; its answer line, or the D-Bus error it got.
    std::string client(const std::vector<std::string> &arguments) {
        std::vector<std::string> command = {PELIMOR_HELPER_TEST_CLIENT};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const fs::path output = bus.folder() / "client.out";
        // The client's output lands in client.out; the trailing newline is dropped so answers
        // compare as bare strings.
        runChild(command, {.log = output});
        std::string text = fileText(output);
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        return text;
    }

    bool lockListed() {
        BusConnection connection = bus.connect();
        const auto inhibitors = logindListInhibitors(connection);
        // Also false when logind's inhibitor list cannot be read.
        return inhibitors && std::any_of(inhibitors->begin(), inhibitors->end(), isLidSwitchLock);
    }

    // Each test gets a fresh private system bus of its own.
    PrivateBus bus{BusKind::system};
    // -1 while no daemon has been started.
    pid_t daemon = -1;
};

TEST_F(HelperDaemonTest, LidModeHoldsTheLockUntilTheDaemonIsKilled) {
    startDaemon();
    // Status answers the version and whether lid mode is on, separated by a space.
    EXPECT_EQ(client({"Status"}), "0.3.0 false");
    EXPECT_FALSE(lockListed());

    EXPECT_EQ(client({"SetLidMode", "true"}), "true");
    EXPECT_TRUE(lockListed()) << "the client has gone; the lock stays with the daemon";
    EXPECT_EQ(client({"Status"}), "0.3.0 true");
    EXPECT_EQ(client({"Heartbeat"}), "true");

    // SIGKILL gives the daemon no chance to release its lock itself; the test waits until the lock
    // leaves logind's list.
    kill(daemon, SIGKILL);
    waitpid(daemon, nullptr, 0);
    // Already reaped, so TearDown must not stop it again.
    daemon = -1;
    EXPECT_TRUE(eventually([&] { return !lockListed(); }));
}

TEST_F(HelperDaemonTest, SwitchingOffReleasesTheLock) {
    startDaemon();
    ASSERT_EQ(client({"SetLidMode", "true"}), "true");
    ASSERT_TRUE(lockListed());
    EXPECT_EQ(client({"SetLidMode", "false"}), "true");
    EXPECT_TRUE(eventually([&] { return !lockListed(); }));
    EXPECT_EQ(client({"Heartbeat"}), "false");
}

TEST_F(HelperDaemonTest, AnExpiredLeaseReleasesTheLock) {
    // A lease of 0.3 s checked every 0.1 s lets the lapse happen within the test.
    startDaemon({"--lease-seconds=0.3", "--watchdog-seconds=0.1"});
    ASSERT_EQ(client({"SetLidMode", "true"}), "true");
    EXPECT_TRUE(eventually([&] { return !lockListed(); }));
    EXPECT_EQ(client({"Heartbeat"}), "false");
    EXPECT_TRUE(running());
    // The quiet time depends on how late the watchdog ran on a loaded machine; only the wording is fixed.
    const std::string log = fileText(daemonLog());
    // The prefix "Pelimor helper: app quiet for " is 30 characters long, so the seconds start at
    // index 30.
    const auto line = log.find("Pelimor helper: app quiet for ");
    ASSERT_NE(line, std::string::npos) << log;
    const auto end = log.find('\n', line);
    const std::string text = log.substr(line, end == std::string::npos ? std::string::npos : end - line);
    EXPECT_TRUE(text.ends_with("s, restoring sleep")) << text;
    EXPECT_TRUE(text.size() > 30 && std::isdigit(static_cast<unsigned char>(text[30]))) << text;
    // From index 30 the first non-digit must be where "s, restoring sleep" begins; for example,
    // "…quiet for 12s, restoring sleep" has digits only at 30 and 31.
    EXPECT_EQ(text.find_first_not_of("0123456789", 30),
              text.size() - std::string("s, restoring sleep").size())
        << text;
}

// A plain connection from the test process is not the admitted client program, so each call must
// fail with AccessDenied; rfind(…, 0) == 0 tests for that prefix.
TEST_F(HelperDaemonTest, ACallerThatIsNotTheApplicationIsRefused) {
    startDaemon();
    BusConnection connection = bus.connect();
    const std::string name(Pelimor::helperLabel);
    const char *methods[] = {PelimorHelperBus::heartbeat, PelimorHelperBus::status,
                             PelimorHelperBus::sleepNow, PelimorHelperBus::cancelScheduledWake};
    for (const char *method : methods) {
        SCOPED_TRACE(method);
        EXPECT_FALSE(
            connection.call(name.c_str(), PelimorHelperBus::objectPath, PelimorHelperBus::interface, method));
        EXPECT_EQ(connection.lastError().rfind("org.freedesktop.DBus.Error.AccessDenied", 0), 0u)
            << connection.lastError();
    }
    // setLidMode takes a boolean argument, so it is called apart from the argument-free methods.
    EXPECT_FALSE(connection.call(name.c_str(), PelimorHelperBus::objectPath, PelimorHelperBus::interface,
                                 PelimorHelperBus::setLidMode, "b", 1));
    EXPECT_FALSE(lockListed());
    // Mode still off proves the refused setLidMode had no effect.
    EXPECT_EQ(client({"Status"}), "0.3.0 false") << "the refusal changed nothing";
}

/// The daemon on a bus whose logind starts with no session at all.
class HelperSessionAdmissionTest : public HelperDaemonTest {
protected:
    // Replaces the base SetUp so that logind starts without the test user's session.
    void SetUp() override { bus.startTemplate("logind", logindName); }

    /// Every method, called by the admitted client program; true when each one was refused.
    bool everyMethodRefused() {
        // The argument after ScheduleWake is seconds since 1970.
        const std::vector<std::vector<std::string>> calls = {
            {"SetLidMode", "true"},  {"Heartbeat"},           {"SleepNow"}, {"Status"},
            {"ScheduleWake", "4e9"}, {"CancelScheduledWake"},
        };
        bool refused = true;
        for (const auto &call : calls) {
            const std::string answer = client(call);
            SCOPED_TRACE(call.front());
            EXPECT_EQ(answer.rfind("org.freedesktop.DBus.Error.AccessDenied", 0), 0u) << answer;
            // Collects one answer for the caller while the EXPECT inside shows which call was not
            // refused.
            refused = refused && answer.starts_with("org.freedesktop.DBus.Error.AccessDenied");
        }
        return refused;
    }
};

TEST_F(HelperSessionAdmissionTest, TheApplicationIsServedOnlyWhileItsUserHasAnActiveLocalSession) {
    startDaemon();
    {
        SCOPED_TRACE("no session");
        EXPECT_TRUE(everyMethodRefused());
    }
    // An active session of another user (uid + 1000) and an inactive one of our own; neither
    // should admit the client.
    addSession("other", getuid() + 1000, true);
    const std::string own = addSession("own", getuid(), false);
    {
        SCOPED_TRACE("another user's active session and an inactive one of our own");
        EXPECT_TRUE(everyMethodRefused());
    }
    // The own session's path from AddSession lets its properties be changed in place: first active
    // but remote, which must still be refused.
    bus.setBoolProperty(logindName, own, "org.freedesktop.login1.Session", "Active", true);
    bus.setBoolProperty(logindName, own, "org.freedesktop.login1.Session", "Remote", true);
    {
        SCOPED_TRACE("an active session from afar");
        EXPECT_TRUE(everyMethodRefused());
    }
    EXPECT_FALSE(lockListed()) << "no refused call took the lock";

    // Only an active, local session of the client's user admits it.
    bus.setBoolProperty(logindName, own, "org.freedesktop.login1.Session", "Remote", false);
    EXPECT_EQ(client({"Status"}), "0.3.0 false") << "the refused calls changed nothing";
    EXPECT_EQ(client({"SetLidMode", "true"}), "true");
    EXPECT_TRUE(lockListed());
}

TEST_F(HelperDaemonTest, AHelperWithoutTeamIdentifierServesNobody) {
    // systemd's manager with one wake timer of ours and one of another owner.
    const char *systemd = "org.freedesktop.systemd1";
    const char *systemdPath = "/org/freedesktop/systemd1";
    const char *manager = "org.freedesktop.systemd1.Manager";
    bus.startMock(systemd, systemdPath, manager);
    // On its first call the mock lists two wake timers, the pelimor one and one with another
    // owner; StopUnit removes the named unit from that list.
    bus.addMethod(systemd, systemdPath, manager, "ListUnitsByPatterns", "asas", "a(ssssssouso)",
                  "if not hasattr(self, 'units'): self.units = ['org.example.alarm-wake-1700000000.timer', "
                  "'studio.marblequiver.pelimor-wake-1700000000.timer']\n"
                  "ret = [(n, '', 'loaded', 'active', 'waiting', '', '/org/freedesktop/systemd1/unit/u', 0, "
                  "'', '/') for n in self.units]");
    bus.addMethod(systemd, systemdPath, manager, "StopUnit", "ss", "o",
                  "self.units.remove(str(args[0]))\nret = '/org/freedesktop/systemd1/job/2'");
    // Remaining reports the units left, or "never listed" if ListUnitsByPatterns was never called.
    bus.addMethod(systemd, systemdPath, manager, "Remaining", "", "s",
                  "ret = ' '.join(getattr(self, 'units', ['never listed']))");

    // The build without a team identifier must exit with 78, log its refusal and never claim the
    // helper's name.
    EXPECT_EQ(runChild({PELIMOR_HELPER_WITHOUT_TEAM}, {.log = daemonLog()}), 78);
    EXPECT_NE(fileText(daemonLog())
                  .find("Pelimor helper: no team identifier on a release build; refusing to serve"),
              std::string::npos)
        << fileText(daemonLog());
    EXPECT_FALSE(nameHasOwner());

    BusConnection connection = bus.connect();
    BusMessage remaining = connection.call(systemd, systemdPath, manager, "Remaining");
    const char *units = nullptr;
    ASSERT_TRUE(remaining && sd_bus_message_read(remaining.get(), "s", &units) >= 0);
    // Even while refusing to serve, it stopped its own wake timer and left the other owner's.
    EXPECT_STREQ(units, "org.example.alarm-wake-1700000000.timer") << "our wake event went, the other stayed";
}

} // namespace
