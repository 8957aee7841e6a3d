// The helper client: its status from the installed files, its registration through pkexec, and its
// calls on a private system bus, against the real daemon and against a peer that holds the
// daemon's name and never answers on its own. The owner's loop runs on a clock the tests move.

#include "PelimorApp/HelperClient.h"

#include "PelimorCore/Pelimor.h"
#include "PelimorCore/PelimorHelperProtocol.h"
#include "helper-daemon/register/HelperRegistration.h"
#include "platform/dbus/LogindInhibitor.h"
#include "platform/log/SystemLog.h"
#include "platform/loop/MainQueueScheduler.h"
#include "tests/app/support/AppHarness.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace pelimor;
using namespace pelimor::platform;
using pelimor::testing::AppHarness;
using pelimor::testing::eventually;
using pelimor::testing::PrivateBus;
using pelimor::testing::TempFolder;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Status = HelperClient::Status;

constexpr double timeout = 5.0;

/// The owner's loop: a queue whose delays follow a clock the test moves.
class OwnerLoop {
public:
    HelperClient::Loop loop() {
        return {
            [this](std::function<void()> work) { queue_.post(std::move(work)); },
            [this](double seconds, std::function<void()> work) { queue_.after(seconds, std::move(work)); }};
    }

    /// Runs what the link's thread posts until `done` holds; the clock stands still meanwhile.
    bool runUntil(const std::function<bool()> &done) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            queue_.waitAndRun(0.05);
        }
        return true;
    }

    void advance(double seconds) {
        monotonic_ += seconds;
        queue_.runDue();
    }

    void runDue() { queue_.runDue(); }
    MainQueueScheduler &queue() { return queue_; }

private:
    double monotonic_ = 100;
    MainQueueScheduler queue_{[] { return 1.7e9; }, [this] { return monotonic_; }};
};

/// Collects the answers one call gets.
HelperClient::Answer record(std::vector<bool> &answers) {
    return [&answers](bool answer) { answers.push_back(answer); };
}

using Outcome = HelperClient::PkexecRunning::Outcome;

/// pkexec stood in for: records each run and answers how `script` says it ended, on the owner's loop.
class ScriptedRunner final : public HelperClient::PkexecRunning {
public:
    ScriptedRunner(OwnerLoop &owner, std::function<Outcome(std::vector<std::string>)> script)
        : owner_(owner), script_(std::move(script)) {}

    void run(const std::string &path, const std::vector<std::string> &arguments,
             Completion completion) override {
        std::vector<std::string> command = {path};
        command.insert(command.end(), arguments.begin(), arguments.end());
        runs.push_back(command);
        owner_.queue().post(
            [completion = std::move(completion), outcome = script_(command)] { completion(outcome); });
    }

    std::vector<std::vector<std::string>> runs;

private:
    OwnerLoop &owner_;
    std::function<Outcome(std::vector<std::string>)> script_;
};

/// Holds the daemon's name on the bus and answers only when the test says so.
class SilentHelper {
public:
    explicit SilentHelper(const PrivateBus &bus) : connection_(bus.connect()) {
        const std::string name(Pelimor::helperLabel);
        if (sd_bus_request_name(connection_.get(), name.c_str(), 0) < 0) {
            throw std::runtime_error("could not take the helper's name");
        }
    }

    /// The next call that reached the name, unanswered.
    BusMessage nextCall() {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            sd_bus_message *message = nullptr;
            const int r = sd_bus_process(connection_.get(), &message);
            if (r < 0) {
                throw std::runtime_error("the silent helper's connection ended");
            }
            BusMessage owned(message);
            std::uint8_t type = 0;
            if (owned && sd_bus_message_get_type(owned.get(), &type) >= 0 &&
                type == SD_BUS_MESSAGE_METHOD_CALL) {
                return owned;
            }
            if (r == 0) {
                sd_bus_wait(connection_.get(), 100000);
            }
        }
        throw std::runtime_error("no call reached the silent helper");
    }

    void reply(const BusMessage &call, bool value) {
        const std::string member = sd_bus_message_get_member(call.get());
        const int r = member == PelimorHelperBus::setLidMode
                          ? sd_bus_reply_method_return(call.get(), "bs", static_cast<int>(value), "")
                          : sd_bus_reply_method_return(call.get(), "b", static_cast<int>(value));
        if (r < 0 || sd_bus_flush(connection_.get()) < 0) {
            throw std::runtime_error("could not reply");
        }
    }

private:
    BusConnection connection_;
};

std::string memberOf(const BusMessage &call) {
    return sd_bus_message_get_member(call.get());
}

std::string senderOf(const BusMessage &call) {
    return sd_bus_message_get_sender(call.get());
}

/// The Qt application object the controller's queue needs, for one test.
struct QtApplication {
    int argc = 1;
    char name[11] = "link_tests";
    char *argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
};

/// The controller's main queue as the client's loop.
HelperClient::Loop loopOf(AppHarness &h) {
    const auto queue = h.services().queue;
    return {[queue](std::function<void()> work) { queue->post(std::move(work)); },
            [queue](double seconds, std::function<void()> work) { queue->after(seconds, std::move(work)); }};
}

/// Runs the controller's event loop, without moving its clock, until `done` holds.
bool spinUntil(AppHarness &h, const std::function<bool()> &done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        h.runPending();
    }
    return true;
}

class HelperClientTest : public ::testing::Test {
protected:
    HelperClientTest() {
        installation = HelperClient::Installation::built();
        installation.root = root.path();
        setSystemLogCapture(true);
        clearCapturedSystemLog();
    }
    ~HelperClientTest() override { setSystemLogCapture(false); }

    fs::path inRoot(const fs::path &path) const { return helper::underRoot(root.path(), path); }

    /// The helper program and the registration program, as the application's package installs them,
    /// and pkexec, which the package recommends.
    void shipHelper(bool helperProgram = true, bool registrationProgram = true, bool pkexec = true) {
        for (const auto &[ship, path] : {std::pair{helperProgram, installation.helperExecutable},
                                         std::pair{registrationProgram, installation.registrationProgram},
                                         std::pair{pkexec, fs::path(HelperClient::pkexec)}}) {
            if (ship) {
                TempFolder::write(inRoot(path), "#!/bin/sh\n");
                fs::permissions(inRoot(path), fs::perms::owner_exec, fs::perm_options::add);
                // Closed to others whatever the umask, as registration wants the folders above it.
                for (fs::path folder = inRoot(path).parent_path(); folder != root.path();
                     folder = folder.parent_path()) {
                    fs::permissions(folder, fs::perms::group_write | fs::perms::others_write,
                                    fs::perm_options::remove);
                }
            }
        }
    }

    /// The first `count` registered files, as registration leaves them.
    void registerFiles(std::size_t count = 3) {
        for (std::size_t i = 0; i < count; ++i) {
            TempFolder::write(inRoot(installation.registeredFiles[i]), "registered");
        }
    }

    /// A client that runs as the installed application.
    std::unique_ptr<HelperClient> makeClient() {
        return std::make_unique<HelperClient>(owner.loop(), runner, installation,
                                              installation.applicationExecutable, timeout);
    }

    OwnerLoop owner;
    TempFolder root;
    HelperClient::Installation installation;
    std::shared_ptr<ScriptedRunner> runner =
        std::make_shared<ScriptedRunner>(owner, [](std::vector<std::string>) {
            return Outcome{0, ""};
        });
};

TEST_F(HelperClientTest, StatusFollowsTheInstalledFiles) {
    struct Case {
        const char *name;
        bool ownExecutable, helperProgram, registrationProgram;
        std::size_t registered;
        Status expected;
        bool pkexec = true;
    };
    // Not installed only where "Set up" can work; otherwise the reason says what would help.
    const Case cases[] = {
        {"another executable", false, true, true, 3,
         Status::unavailable("Only Pelimor installed system-wide (its package) can set up the helper: "
                             "install it and start that copy")},
        {"another executable, nothing registered", false, true, true, 0,
         Status::unavailable(HelperClient::notBundledReason)},
        {"no helper program", true, false, true, 3,
         Status::unavailable("The helper is missing from this installation")},
        {"no registration program", true, true, false, 0,
         Status::unavailable("The helper is missing from this installation")},
        {"nothing registered", true, true, true, 0, Status::notInstalled()},
        {"activation file only", true, true, true, 1, Status::notInstalled()},
        {"no bus policy", true, true, true, 2, Status::notInstalled()},
        {"no pkexec to register with", true, true, true, 0,
         Status::unavailable("Install the package \"pkexec\" to set up the helper"), false},
        {"registered", true, true, true, 3, Status::enabled()},
        {"registered, pkexec gone since", true, true, true, 3, Status::enabled(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root.path());
        fs::create_directories(root.path());
        shipHelper(c.helperProgram, c.registrationProgram, c.pkexec);
        registerFiles(c.registered);
        const fs::path executable =
            c.ownExecutable ? installation.applicationExecutable : "/opt/build/pelimor";
        HelperClient client(owner.loop(), runner, installation, executable, timeout);
        EXPECT_EQ(client.status(), c.expected);
    }

    // The installed application started through a link is still the installed application.
    const fs::path app = root.path() / "app/pelimor", link = root.path() / "link";
    TempFolder::write(app, "");
    fs::create_symlink(app, link);
    HelperClient::Installation elsewhere = installation;
    elsewhere.applicationExecutable = app;
    EXPECT_EQ(HelperClient(owner.loop(), runner, elsewhere, link, timeout).status(), Status::enabled());
}

TEST_F(HelperClientTest, CallsAnswerFalseWithoutTouchingTheBusUntilTheHelperIsEnabled) {
    PrivateBus bus(BusKind::system);
    SilentHelper daemon(bus);
    shipHelper();
    auto client = makeClient();
    ASSERT_EQ(client->status(), Status::notInstalled());

    std::vector<bool> lidMode, heartbeat, wake;
    client->setLidMode(true, record(lidMode));
    client->heartbeat(record(heartbeat));
    client->scheduleWake(Date{1.7e9}, record(wake));
    client->sleepNow();
    client->cancelScheduledWake();
    EXPECT_TRUE(lidMode.empty() && heartbeat.empty() && wake.empty())
        << "never answered from inside the call";
    owner.runDue();
    EXPECT_EQ(lidMode, std::vector{false});
    EXPECT_EQ(heartbeat, std::vector{false});
    EXPECT_EQ(wake, std::vector{false});

    registerFiles();
    ASSERT_EQ(client->status(), Status::enabled());
    client->scheduleWake(Date{1.7e9}, record(wake));
    BusMessage call = daemon.nextCall();
    EXPECT_EQ(memberOf(call), PelimorHelperBus::scheduleWake) << "the first call the daemon ever got";
    double at = 0;
    ASSERT_GE(sd_bus_message_read(call.get(), "d", &at), 0);
    EXPECT_EQ(at, 1.7e9);
    daemon.reply(call, true);
    ASSERT_TRUE(owner.runUntil([&] { return wake.size() == 2; }));
    EXPECT_EQ(wake, (std::vector{false, true}));
}

TEST_F(HelperClientTest, AnUnansweredCallAnswersFalseOnceAtTheTimeOutAndALateReplyIsIgnored) {
    PrivateBus bus(BusKind::system);
    SilentHelper daemon(bus);
    shipHelper();
    registerFiles();
    auto client = makeClient();

    std::vector<bool> heartbeat;
    client->heartbeat(record(heartbeat));
    BusMessage stuck = daemon.nextCall();
    ASSERT_EQ(memberOf(stuck), PelimorHelperBus::heartbeat);
    owner.advance(timeout - 0.1);
    EXPECT_TRUE(heartbeat.empty());
    owner.advance(0.2);
    EXPECT_EQ(heartbeat, std::vector{false});
    EXPECT_NE(capturedSystemLog().find("Pelimor: helper call on the system bus failed: no answer within 5 s"),
              std::string::npos)
        << capturedSystemLog();

    // The daemon wakes up and answers after all. A later call's answer comes through the same link
    // behind it, so once that is in, the late reply has been dealt with.
    daemon.reply(stuck, true);
    std::vector<bool> lidMode;
    client->setLidMode(true, record(lidMode));
    BusMessage next = daemon.nextCall();
    ASSERT_EQ(memberOf(next), PelimorHelperBus::setLidMode);
    daemon.reply(next, true);
    ASSERT_TRUE(owner.runUntil([&] { return !lidMode.empty(); }));
    EXPECT_EQ(heartbeat, std::vector{false}) << "answered once, by the time-out";
    EXPECT_EQ(lidMode, std::vector{true});
    owner.advance(timeout + 1);
    EXPECT_EQ(lidMode, std::vector{true}) << "an answered call's time-out does nothing";
}

TEST_F(HelperClientTest, ACallLikeOneStillInFlightSharesItsAnswerInsteadOfQueueingBehindIt) {
    PrivateBus bus(BusKind::system);
    SilentHelper daemon(bus);
    shipHelper();
    registerFiles();
    auto client = makeClient();

    // Two passes' heartbeats against a daemon that has not answered the first.
    std::vector<bool> first, second;
    client->heartbeat(record(first));
    client->heartbeat(record(second));
    client->sleepNow();
    BusMessage heartbeat = daemon.nextCall();
    EXPECT_EQ(memberOf(heartbeat), PelimorHelperBus::heartbeat);
    EXPECT_EQ(memberOf(daemon.nextCall()), PelimorHelperBus::sleepNow) << "the second heartbeat was not sent";
    daemon.reply(heartbeat, true);
    ASSERT_TRUE(owner.runUntil([&] { return !first.empty() && !second.empty(); }));
    EXPECT_EQ(first, std::vector{true});
    EXPECT_EQ(second, std::vector{true});

    // Only the newest call of an operation is joined, and only with the same argument: lid-closed
    // mode on, off, off again (joined), on again (sent, so the daemon ends in the state asked last).
    std::vector<bool> on, off, offAgain, onAgain;
    client->setLidMode(true, record(on));
    client->setLidMode(false, record(off));
    client->setLidMode(false, record(offAgain));
    client->setLidMode(true, record(onAgain));
    std::vector<int> sent;
    for (int i = 0; i < 3; ++i) {
        BusMessage call = daemon.nextCall();
        int flag = -1;
        EXPECT_EQ(memberOf(call), PelimorHelperBus::setLidMode);
        sd_bus_message_read(call.get(), "b", &flag);
        sent.push_back(flag);
        daemon.reply(call, true);
    }
    EXPECT_EQ(sent, (std::vector{1, 0, 1}));
    ASSERT_TRUE(owner.runUntil([&] { return !on.empty() && !offAgain.empty() && !onAgain.empty(); }));
    EXPECT_EQ(off, std::vector{true});
    EXPECT_EQ(offAgain, std::vector{true});

    // Once answered, the next heartbeat is sent again.
    std::vector<bool> third;
    client->heartbeat(record(third));
    EXPECT_EQ(memberOf(daemon.nextCall()), PelimorHelperBus::heartbeat);
}

TEST_F(HelperClientTest, OneConnectionServesEveryCallUntilTheBusClosesIt) {
    shipHelper();
    registerFiles();
    auto firstBus = std::make_unique<PrivateBus>(BusKind::system);
    auto firstDaemon = std::make_unique<SilentHelper>(*firstBus);
    auto client = makeClient();

    client->sleepNow();
    client->cancelScheduledWake();
    const BusMessage sleep = firstDaemon->nextCall();
    const BusMessage cancel = firstDaemon->nextCall();
    EXPECT_EQ(senderOf(sleep), senderOf(cancel)) << "both on one connection";

    std::vector<bool> cut;
    client->heartbeat(record(cut));
    EXPECT_EQ(memberOf(firstDaemon->nextCall()), PelimorHelperBus::heartbeat);
    firstDaemon.reset();
    firstBus.reset();
    ASSERT_TRUE(owner.runUntil([&] { return !cut.empty(); }))
        << "answered when the bus went, not at the time-out";
    EXPECT_EQ(cut, std::vector{false});

    PrivateBus secondBus(BusKind::system);
    SilentHelper secondDaemon(secondBus);
    std::vector<bool> after;
    client->heartbeat(record(after));
    const BusMessage call = secondDaemon.nextCall();
    EXPECT_EQ(memberOf(call), PelimorHelperBus::heartbeat) << "a new connection, to the bus there is now";
    secondDaemon.reply(call, true);
    ASSERT_TRUE(owner.runUntil([&] { return !after.empty(); }));
    EXPECT_EQ(after, std::vector{true});
}

TEST_F(HelperClientTest, InstallAndUninstallRunTheRegistrationProgramThroughPkexec) {
    shipHelper();
    const std::string program = inRoot(installation.registrationProgram).string();
    // pkexec as the test runs it: the test build of the registration program, under the root.
    runner = std::make_shared<ScriptedRunner>(owner, [&](std::vector<std::string> command) -> Outcome {
        if (command.size() != 4 || command[0] != "/usr/bin/pkexec" ||
            command[1] != "--disable-internal-agent" || command[2] != program) {
            return {127, ""};
        }
        return {pelimor::testing::runChild(
                    {PELIMOR_REGISTER_FOR_TESTS, command[3], "--root=" + root.path().string()},
                    {.log = "/dev/null"}),
                ""};
    });
    PrivateBus bus(BusKind::system);
    SilentHelper daemon(bus);
    auto client = makeClient();
    ASSERT_EQ(client->status(), Status::notInstalled());

    std::vector<std::optional<std::string>> results;
    const auto done = [&](std::optional<std::string> error) { results.push_back(std::move(error)); };
    client->install(done);
    ASSERT_TRUE(owner.runUntil([&] { return results.size() == 1; }));
    EXPECT_EQ(results.back(), std::nullopt);
    EXPECT_EQ(runner->runs.back(),
              (std::vector<std::string>{"/usr/bin/pkexec", "--disable-internal-agent", program, "install"}));
    EXPECT_EQ(client->status(), Status::enabled());
    client->install(done);
    ASSERT_TRUE(owner.runUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results.back(), std::nullopt);
    EXPECT_EQ(client->status(), Status::enabled());

    // Lid-closed mode goes off before the helper is removed.
    client->uninstall(done);
    const BusMessage off = daemon.nextCall();
    ASSERT_EQ(memberOf(off), PelimorHelperBus::setLidMode);
    int flag = -1;
    sd_bus_message_read(off.get(), "b", &flag);
    EXPECT_EQ(flag, 0);
    owner.runDue();
    EXPECT_EQ(runner->runs.size(), 2u) << "not removed before the daemon answered";
    daemon.reply(off, true);
    ASSERT_TRUE(owner.runUntil([&] { return results.size() == 3; }));
    EXPECT_EQ(results.back(), std::nullopt);
    EXPECT_EQ(runner->runs.back(), (std::vector<std::string>{"/usr/bin/pkexec", "--disable-internal-agent",
                                                             program, "uninstall"}));
    EXPECT_EQ(client->status(), Status::notInstalled());

    // The removal dropped the connection: after a new install, calls travel on a new one.
    client->install(done);
    ASSERT_TRUE(owner.runUntil([&] { return results.size() == 4; }));
    client->sleepNow();
    EXPECT_NE(senderOf(daemon.nextCall()), senderOf(off));
}

constexpr const char *logindName = "org.freedesktop.login1";

/// A mock logind on a private system bus with four sessions of this process's user, and the
/// session this process is in chosen by the test: "screen" (active, at seat0), "away" (at seat0 but
/// switched away from), "ssh" (active, remote, on no seat) and "seatless" (active, local, on no seat).
class SessionsOfThisProcess {
public:
    explicit SessionsOfThisProcess(PrivateBus &bus) : bus_(bus) {
        mock_ = bus.startTemplate("logind", logindName);
        // The template's GetUser cannot take a number; logind answers with the user's object.
        bus.addMethod(logindName, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "GetUser", "u",
                      "o", "ret = '/org/freedesktop/login1/user/%d' % args[0]");
        add("screen", true, false, true);
        add("away", false, false, true);
        add("ssh", true, true, false);
        add("seatless", true, false, false);
        add("remote", true, true, true);
    }

    /// This process is in `session`; with none, in no session, its user's display session being
    /// `display` (none: the user has none).
    void place(const std::optional<std::string> &session, const std::optional<std::string> &display = {}) {
        const std::string noSession = "raise dbus.exceptions.DBusException('no session', "
                                      "name='org.freedesktop.login1.NoSessionForPID')";
        bus_.addMethod(logindName, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                       "GetSessionByPID", "u", "o",
                       "if args[0] != " + std::to_string(::getpid()) + " or " + (session ? "False" : "True") +
                           ": " + noSession + "\nret = '/org/freedesktop/login1/session/" +
                           session.value_or("") + "'");
        set("/org/freedesktop/login1/user/" + std::to_string(::getuid()), "org.freedesktop.login1.User",
            "Display", display.value_or(""), display ? "/org/freedesktop/login1/session/" + *display : "/");
    }

    void stop() { bus_.stopMock(mock_); }

private:
    void add(const char *id, bool active, bool remote, bool seat) {
        BusConnection connection = bus_.connect();
        BusMessage reply =
            connection.call(logindName, "/org/freedesktop/login1", "org.freedesktop.DBus.Mock", "AddSession",
                            "ssusb", id, "seat0", static_cast<std::uint32_t>(::getuid()), "someone", active);
        const char *path = nullptr;
        if (!reply || sd_bus_message_read(reply.get(), "s", &path) < 0) {
            throw std::runtime_error("AddSession failed: " + connection.lastError());
        }
        bus_.setBoolProperty(logindName, path, "org.freedesktop.login1.Session", "Remote", remote);
        if (!seat) {
            set(path, "org.freedesktop.login1.Session", "Seat", "", "/");
        }
    }

    /// Sets a property that names an object ("(so)").
    void set(const std::string &path, const char *interface, const char *name, const std::string &id,
             const std::string &object) {
        BusConnection connection = bus_.connect();
        if (!connection.call(logindName, path.c_str(), "org.freedesktop.DBus.Properties", "Set", "ssv",
                             interface, name, "(so)", id.c_str(), object.c_str())) {
            throw std::runtime_error(std::string("setting ") + name + " failed: " + connection.lastError());
        }
    }

    PrivateBus &bus_;
    pid_t mock_ = -1;
};

const char *const polkitRefusal =
    "Error executing command as another user: Not authorized\n\nThis incident has been reported.\n";

// pkexec ends with 127 when it was refused, but also when it could not ask anybody: polkit out of
// reach, or no authentication agent to show a password prompt. Its own words on its standard error
// tell these apart; the user reads what happened and what would help, never a refusal nobody made.
TEST_F(HelperClientTest, AFailedRegistrationSaysWhatWentWrongAndChangesNothing) {
    // A refusal by polkit is told as one when this process is at the computer's screen.
    PrivateBus bus(BusKind::system);
    SessionsOfThisProcess sessions(bus);
    sessions.place("screen");
    struct Case {
        const char *name;
        std::optional<std::int32_t> exitStatus;
        const char *errorOutput;
        bool install;
        std::string error;
    };
    const Case cases[] = {
        {"no pkexec", std::nullopt, "", true,
         "pkexec is not installed: install the package \"pkexec\", then choose Set up again"},
        {"dismissed", 126, "Error executing command as another user: Request dismissed\n", true,
         "the password dialog was dismissed"},
        {"refused", 127,
         "Error executing command as another user: Not authorized\n\nThis incident has been reported.\n",
         true, "not authorized to install the helper"},
        {"refused the removal", 127,
         "Error executing command as another user: Not authorized\n\nThis incident has been reported.\n",
         false, "not authorized to remove the helper"},
        {"no polkit to ask", 127,
         "Error getting authority: Error initializing authority: Could not connect: No such file or "
         "directory\n",
         true, HelperClient::noPolkitReason},
        {"no agent to ask", 127, "Error executing command as another user: No authentication agent found.\n",
         true, HelperClient::noAuthenticationAgentReason},
        {"no terminal for a prompt of its own", 127,
         "Error creating textual authentication agent: Error opening current controlling terminal for the "
         "process (`/dev/tty'): No such device or address\n",
         true, HelperClient::noAuthenticationAgentReason},
        {"no agent to ask for the removal", 127,
         "Error executing command as another user: No authentication agent found.\n", false,
         HelperClient::noAuthenticationAgentReason},
        {"another failure of pkexec", 127,
         "Cannot run program /usr/libexec/pelimor-helper-register: No such file or directory\n", true,
         "pkexec could not run the helper's registration: Cannot run program "
         "/usr/libexec/pelimor-helper-register: No such file or directory"},
        {"127 without a word", 127, "", true, "pkexec could not run the helper's registration (status 127)"},
        {"helper missing", 69, "", true, "The helper is missing from this installation"},
        {"cannot write", 73, "", true, "could not write the helper's system files"},
        {"cannot write, with the program's reason", 73,
         "pelimor-helper-register: could not create /etc/dbus-1/system.d: Read-only file system\n", true,
         "could not write the helper's system files (could not create /etc/dbus-1/system.d: Read-only file "
         "system)"},
        {"an unsafe place the program names", 78,
         "pelimor-helper-register: the folder /etc/dbus-1/system.d where the bus policy goes is not root's "
         "own "
         "or can be changed by other users\n",
         true,
         "the folder /etc/dbus-1/system.d where the bus policy goes is not root's own or can be changed by "
         "other users, so the helper was not installed"},
        {"an unsafe place unnamed", 78, "", true,
         "the helper program or a folder it or its system files are in can be changed by users other than "
         "root, so it was not installed"},
        {"cannot remove", 73, "", false, "could not remove the helper's system files"},
        {"another status", 1, "", true, "the helper could not be installed (status 1)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // pkexec that does not start was removed after the status offered "Set up".
        shipHelper();
        runner = std::make_shared<ScriptedRunner>(owner, [&](std::vector<std::string>) {
            return Outcome{c.exitStatus, c.errorOutput};
        });
        auto client = makeClient();
        if (!c.exitStatus) {
            fs::remove(inRoot(HelperClient::pkexec));
        }
        std::optional<std::optional<std::string>> result;
        const auto done = [&](std::optional<std::string> error) { result = std::move(error); };
        c.install ? client->install(done) : client->uninstall(done);
        ASSERT_TRUE(owner.runUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, std::optional<std::string>(c.error));
        EXPECT_EQ(client->status(), c.exitStatus ? Status::notInstalled()
                                                 : Status::unavailable(HelperClient::pkexecNeededReason));
    }

    // pkexec is there but would not start.
    TempFolder::write(inRoot(HelperClient::pkexec), "#!/bin/sh\n");
    runner = std::make_shared<ScriptedRunner>(owner, [](std::vector<std::string>) { return Outcome{}; });
    auto client = makeClient();
    std::optional<std::optional<std::string>> result;
    client->install([&](std::optional<std::string> error) { result = std::move(error); });
    ASSERT_TRUE(owner.runUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, std::optional<std::string>("could not start /usr/bin/pkexec"));
}

// polkit admits to the registration only a user at this computer's own screen and refuses anybody
// else without asking; pkexec says "Not authorized" either way. logind tells them apart: from a
// session elsewhere the user reads who can set the helper up; a refusal at the screen, after the
// password was asked, stays a refusal, as it does when logind cannot say.
TEST_F(HelperClientTest, ARefusalNobodyWasAskedForSaysOnlySomeoneAtThisScreenCanSetUpTheHelper) {
    PrivateBus bus(BusKind::system);
    SessionsOfThisProcess sessions(bus);
    shipHelper();
    runner = std::make_shared<ScriptedRunner>(owner, [](std::vector<std::string>) {
        return Outcome{127, polkitRefusal};
    });
    auto client = makeClient();
    const auto failure = [&](bool install) {
        std::optional<std::optional<std::string>> result;
        const auto done = [&](std::optional<std::string> error) { result = std::move(error); };
        install ? client->install(done) : client->uninstall(done);
        EXPECT_TRUE(owner.runUntil([&] { return result.has_value(); }));
        return result.value_or(std::nullopt);
    };
    struct Case {
        const char *name;
        std::optional<std::string> session;
        std::optional<std::string> display;
        bool install;
        std::string error;
    };
    const Case cases[] = {
        {"at the screen", "screen", std::nullopt, true, "not authorized to install the helper"},
        {"over ssh", "ssh", "screen", true,
         "only someone signed in at this computer's own screen can set up the helper"},
        {"at the screen but switched away", "away", std::nullopt, true,
         HelperClient::notAtScreenInstallReason},
        {"in a session on no seat", "seatless", std::nullopt, true, HelperClient::notAtScreenInstallReason},
        {"in a remote session on a seat", "remote", std::nullopt, true, HelperClient::notAtScreenInstallReason},
        {"removing, over ssh", "ssh", std::nullopt, false,
         "only someone signed in at this computer's own screen can remove the helper"},
        {"removing, at the screen", "screen", std::nullopt, false, "not authorized to remove the helper"},
        {"in no session, the user's display session at the screen", std::nullopt, "screen", true,
         "not authorized to install the helper"},
        {"in no session, the user's display session over ssh", std::nullopt, "ssh", true,
         HelperClient::notAtScreenInstallReason},
        {"in no session, and the user has none to display", std::nullopt, std::nullopt, true,
         HelperClient::notAtScreenInstallReason},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sessions.place(c.session, c.display);
        EXPECT_EQ(failure(c.install), std::optional<std::string>(c.error));
    }

    sessions.place("ssh");
    sessions.stop();
    EXPECT_EQ(failure(true), std::optional<std::string>("not authorized to install the helper"))
        << "logind cannot say";
    EXPECT_EQ(client->status(), Status::notInstalled());
}

/// The test build of the daemon, which serves this test program, on a private system bus with a
/// mock logind in which the test's user is at the machine.
class HelperClientDaemonTest : public HelperClientTest {
protected:
    void SetUp() override {
        bus.startTemplate("logind", logindName);
        BusConnection connection = bus.connect();
        ASSERT_TRUE(connection.call(logindName, "/org/freedesktop/login1", "org.freedesktop.DBus.Mock",
                                    "AddSession", "ssusb", "c1", "seat0",
                                    static_cast<std::uint32_t>(getuid()), "someone", true))
            << connection.lastError();
        const fs::path log = bus.folder() / "helper.log";
        daemon = pelimor::testing::startChild({PELIMOR_LINK_TEST_DAEMON}, {.log = log});
        ASSERT_TRUE(eventually([&] { return nameHasOwner(); })) << log;
        shipHelper();
        registerFiles();
    }

    void TearDown() override { pelimor::testing::stopChild(daemon); }

    bool nameHasOwner() { return bus.hasOwner(std::string(Pelimor::helperLabel)); }

    bool lockListed() {
        BusConnection connection = bus.connect();
        const auto inhibitors = logindListInhibitors(connection);
        return inhibitors && std::any_of(inhibitors->begin(), inhibitors->end(), isLidSwitchLock);
    }

    /// One call's answer, waited for.
    template <typename Send> std::optional<bool> answerOf(Send send) {
        std::vector<bool> answers;
        send(record(answers));
        if (!owner.runUntil([&] { return !answers.empty(); })) {
            return std::nullopt;
        }
        return answers.front();
    }

    PrivateBus bus{BusKind::system};
    pid_t daemon = -1;
};

TEST_F(HelperClientDaemonTest, LidModeThroughTheClientHoldsTheDaemonsLockUntilSwitchedOff) {
    auto client = makeClient();
    ASSERT_EQ(client->status(), Status::enabled());
    EXPECT_FALSE(lockListed());

    EXPECT_EQ(answerOf([&](auto answer) { client->setLidMode(true, answer); }), true);
    EXPECT_TRUE(lockListed());
    EXPECT_EQ(answerOf([&](auto answer) { client->heartbeat(answer); }), true);

    EXPECT_EQ(answerOf([&](auto answer) { client->setLidMode(false, answer); }), true);
    EXPECT_TRUE(eventually([&] { return !lockListed(); }));
    EXPECT_EQ(answerOf([&](auto answer) { client->heartbeat(answer); }), false) << "lid-closed mode is off";
    EXPECT_EQ(capturedSystemLog(), "") << "no link errors";
}

} // namespace

namespace {

/// Switches lid-closed mode off at quit: the controller with Manual mode on and the helper enabled,
/// its last decision keeping lid-closed mode on.
AppModel &startWithLidModeOn(AppHarness &h, const std::shared_ptr<HelperClient> &client) {
    h.services().helper = client;
    AppModel &model = h.start();
    model.startManual(0);
    EXPECT_EQ(model.helperStatus(), Status::enabled());
    EXPECT_TRUE(model.decision().disableLidSleep);
    return model;
}

} // namespace

TEST_F(HelperClientDaemonTest, QuittingSwitchesTheDaemonsLockOffBeforeTheApplicationEnds) {
    QtApplication qt;
    AppHarness h;
    auto client = std::make_shared<HelperClient>(loopOf(h), runner, installation,
                                                 installation.applicationExecutable, timeout);
    AppModel &model = startWithLidModeOn(h, client);
    std::vector<bool> on;
    client->setLidMode(true, record(on));
    ASSERT_TRUE(spinUntil(h, [&] { return !on.empty(); }));
    ASSERT_EQ(on, std::vector{true});
    ASSERT_TRUE(lockListed());

    const Date quitAt = h.now();
    model.quit();
    ASSERT_TRUE(spinUntil(h, [&] { return h.terminations() == 1; }));
    EXPECT_EQ(h.now(), quitAt) << "ended by the daemon's answer, not by the 2 s limit";
    EXPECT_TRUE(eventually([&] { return !lockListed(); }));
    EXPECT_EQ(capturedSystemLog(), "") << "no link errors";
}

TEST_F(HelperClientTest, QuittingEndsTwoSecondsAfterADaemonThatNeverAnswers) {
    PrivateBus bus(BusKind::system);
    SilentHelper daemon(bus);
    shipHelper();
    registerFiles();
    QtApplication qt;
    AppHarness h;
    auto client = std::make_shared<HelperClient>(loopOf(h), runner, installation,
                                                 installation.applicationExecutable, timeout);
    AppModel &model = startWithLidModeOn(h, client);

    model.quit();
    // Passes may have sent other calls before; the one that matters switches lid-closed mode off.
    int flag = -1;
    for (int calls = 0; calls < 10 && flag != 0; ++calls) {
        BusMessage call = daemon.nextCall();
        if (memberOf(call) == PelimorHelperBus::setLidMode) {
            sd_bus_message_read(call.get(), "b", &flag);
        }
    }
    ASSERT_EQ(flag, 0);
    h.advance(1.9);
    EXPECT_EQ(h.terminations(), 0);
    h.advance(0.1);
    EXPECT_EQ(h.terminations(), 1);
    h.advance(timeout);
    EXPECT_EQ(h.terminations(), 1) << "the call's own time-out answers false, to nobody";
}
