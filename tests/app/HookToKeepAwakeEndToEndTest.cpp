// The whole road on real parts: the built pelimor-hook, run with real Claude Code payloads, posts to
// the controller's own loopback listener; the tracker, the pass and the keep-awake assertion do the
// rest, and logind (python-dbusmock's, on a private system bus) shows the lock. Only the clock is
// the test's, so that the linger after the work can pass at once.

#include "PelimorApp/HookServerListener.h"
#include "PelimorCore/HookToken.h"
#include "platform/dbus/LogindInhibitor.h"
#include "platform/proc/ProcessLiveness.h"
#include "platform/proc/ProcessTable.h"
#include "tests/app/support/AppHarness.h"
#include "tests/app/support/HookRoad.h"
#include "tests/support/FreePort.h"
#include "tests/support/PrivateBus.h"

#include <QTest>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char **environ;

using namespace pelimor;
using namespace pelimor::testing;
using platform::BusConnection;
using platform::BusKind;
namespace fs = std::filesystem;

namespace {

// Far beyond what any of these steps takes even on a loaded machine with sanitizers: only a hang
// takes this long. How long the road takes is the benchmark's business.
constexpr int hangLimitMs = 30000;

const std::string sessionID = "8f2c1d7e-4b6a-4c1e-9d3f-2a7b5e0c9f11";

// Runs the hook tool as an agent's hook runner does: the agent's name as its argument, the payload
// on standard input, this process's environment (the port and the data folder are set there).
// Returns the exit status; a tool still running after the hang limit is killed.
int runHookTool(const std::vector<std::string> &arguments, const std::string &payload) {
    std::vector<std::string> argv = {PELIMOR_HOOK_TOOL};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char *> pointers;
    for (std::string &argument : argv) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);

    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    if (spawned != 0) {
        ::close(input[1]);
        ADD_FAILURE() << "could not start the hook tool: " << std::strerror(spawned);
        return -1;
    }
    // The tool ignores what it cannot read in time; a short write here is a failed test, not a hang.
    const auto written = ::write(input[1], payload.data(), payload.size());
    EXPECT_EQ(written, static_cast<ssize_t>(payload.size()));
    ::close(input[1]);

    const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    pollfd done{exited, POLLIN, 0};
    if (exited < 0 || ::poll(&done, 1, hangLimitMs) != 1) {
        ADD_FAILURE() << "the hook tool hung";
        ::kill(pid, SIGKILL);
    }
    if (exited >= 0) {
        ::close(exited);
    }
    int status = -1;
    ::waitpid(pid, &status, 0);
    return status;
}

std::vector<platform::LogindInhibitor> ourLocks() {
    std::vector<platform::LogindInhibitor> ours;
    if (auto bus = BusConnection::open(BusKind::system)) {
        for (const auto &lock :
             platform::logindListInhibitors(*bus).value_or(std::vector<platform::LogindInhibitor>{})) {
            if (lock.who == "Pelimor") {
                ours.push_back(lock);
            }
        }
    }
    return ours;
}

class HookToKeepAwakeEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        logind = bus.startTemplate("logind", "org.freedesktop.login1");
        const std::uint16_t port = freeLoopbackPort();
        ASSERT_NE(port, 0);
        portVariable.emplace("PELIMOR_HOOK_PORT", std::to_string(port));

        AppServices &services = h.services();
        services.assertions = std::shared_ptr<platform::PowerAssertions>(&platform::systemPowerAssertions(),
                                                                         [](platform::PowerAssertions *) {});
        services.makeHookListener = HookServerListener::factory();
        services.hookPort = port;
        services.hookTokenURL = HookToken::ownURL();
        prepare(services);
        h.settings().setBool("agentOn", true);
        h.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return accepts(port); }, hangLimitMs))
            << "the listener never listened";
        ASSERT_TRUE(fs::exists(dataHome.path() / "Pelimor" / "hook-token"));
    }

    /// Changes the services before the controller starts.
    virtual void prepare(AppServices &) {}

    /// Runs the tool with a Claude Code payload and waits until the controller has applied it.
    void hook(const char *payloadFixture, AgentState expected) {
        const int status = runHookTool({"claude"}, hookFixture(payloadFixture));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const AgentSession *session = findSession(h.model(), sessionID);
                return session && session->state == expected;
            },
            hangLimitMs))
            << payloadFixture << " did not reach the tracker";
    }

    PrivateBus bus{BusKind::system};
    pid_t logind = -1;
    TempFolder dataHome;
    ScopedEnvironment dataVariable{"XDG_DATA_HOME", dataHome.path().string()};
    std::optional<ScopedEnvironment> portVariable;
    AppHarness h;
};

const platform::LogindInhibitor keepAwakeLock = {
    "sleep:idle", "Pelimor", "Pelimor: keeping the computer awake", "block", 1000, 123456};

TEST_F(HookToKeepAwakeEndToEnd, AnAgentsHookHoldsTheLockUntilTheLingerAfterItsStop) {
    AppModel &model = h.model();
    EXPECT_TRUE(ourLocks().empty());

    hook("claude-pre-tool-use.json", AgentState::working);
    h.advance(2);
    EXPECT_EQ(model.decision().reason.kind, PolicyDecision::Reason::Kind::agentWorking);
    ASSERT_EQ(model.rows().size(), 1u);
    EXPECT_EQ(model.rows()[0].status, AgentStatus::working);
    EXPECT_EQ(ourLocks(), std::vector<platform::LogindInhibitor>{keepAwakeLock});
    EXPECT_TRUE(model.awakeSince());

    hook("claude-stop.json", AgentState::done);
    h.advance(2);
    EXPECT_EQ(model.decision().reason.kind, PolicyDecision::Reason::Kind::justFinished);
    EXPECT_EQ(ourLocks().size(), 1u) << "kept through the linger";

    h.advance(model.settings().afterWorkLinger);
    EXPECT_EQ(model.decision().reason.kind, PolicyDecision::Reason::Kind::noAgentsWorking);
    EXPECT_EQ(model.awakeSince(), std::nullopt);
    // logind drops a lock when it notices the closed pipe, on its own schedule.
    EXPECT_TRUE(QTest::qWaitFor([] { return ourLocks().empty(); }, hangLimitMs));
}

TEST_F(HookToKeepAwakeEndToEnd, ThePassesGoOnWithoutLogindAndTakeTheLockAgainWhenItReturns) {
    AppModel &model = h.model();
    hook("claude-pre-tool-use.json", AgentState::working);
    h.advance(2);
    ASSERT_EQ(ourLocks().size(), 1u);

    bus.stopMock(logind);
    const int passes = h.passes();
    const std::size_t logged = model.logEntries().size();
    h.advance(6);
    EXPECT_EQ(h.passes(), passes + 3) << "no pass stops on the missing logind";
    EXPECT_TRUE(model.decision().keepAwake);
    EXPECT_TRUE(model.keepAwakeRefused());
    EXPECT_EQ(model.awakeSince(), std::nullopt);
    ASSERT_TRUE(model.error());
    EXPECT_EQ(model.error()->source,
              AppModel::AppError::Source::of(AppModel::AppError::Source::Kind::keepAwake));
    EXPECT_EQ(model.logEntries().size(), logged) << "Pelimor let nothing sleep: the log says nothing";

    bus.startTemplate("logind", "org.freedesktop.login1");
    h.advance(2);
    EXPECT_EQ(ourLocks(), std::vector<platform::LogindInhibitor>{keepAwakeLock});
    EXPECT_EQ(model.awakeSince(), h.now());
    EXPECT_FALSE(model.keepAwakeRefused());
    EXPECT_FALSE(model.error());
    EXPECT_EQ(model.logEntries().size(), logged + 1);
    EXPECT_EQ(model.logEntries().back().kind, ActivityEntry::Kind::keptAwake);
}

} // namespace

namespace {

// The controller reads the real process table, as the application does.
class HookToKeepAwakeSandboxed : public HookToKeepAwakeEndToEnd {
protected:
    void prepare(AppServices &services) override {
        services.processes = std::make_shared<platform::ProcProcessTable>();
        services.processIsGone = platform::processIsGone;
        services.pidNamespace = platform::ownPidNamespace();
    }
};


} // namespace

TEST_F(HookToKeepAwakeSandboxed, AKilledAgentInAPidNamespaceOfItsOwnIsLetGoAtTheNextScan) {
    // A sandbox that numbers its processes afresh, as bwrap --unshare-pid does: its first process
    // a shell, the agent (a shell under Claude Code's name) below it, and the hook tool the agent
    // runs. Making a pid namespace takes privileges that a test run may not have.
    if (::geteuid() != 0 || std::system("unshare --pid --fork --mount-proc true >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no pid namespace can be made here";
    }
    TempFolder folder;
    const fs::path agent = folder.path() / "claude";
    fs::copy_file("/bin/bash", agent);
    const fs::path payload = folder.path() / "payload.json";
    std::ofstream(payload) << hookFixture("claude-pre-tool-use.json");
    // The agent runs the hook tool and then a long tool call. It must stay itself meanwhile: bash
    // replaces itself with the last command of its script (sleep here), and a test that looked for
    // the agent after that would find nothing to kill and wait out the sleep.
    const std::string script = "'" + agent.string() + "' -c \"'" + std::string(PELIMOR_HOOK_TOOL) +
                               "' claude < '" + payload.string() + "'; sleep 600; exit 0\"; true";
    Sandbox sandbox(script, Sandbox::Proc::itsOwn);
    ASSERT_TRUE(sandbox.started());

    const bool arrived = QTest::qWaitFor(
        [&] {
            const AgentSession *session = findSession(h.model(), sessionID);
            return session && session->state == AgentState::working;
        },
        hangLimitMs);
    ASSERT_TRUE(arrived) << "the sandboxed agent's event did not arrive";
    const std::optional<platform::ProcessID> agentHere = runningProgram(agent);
    ASSERT_TRUE(agentHere) << "the agent is not running";
    // The hook tool has its answer only once the listener's search for the agent behind its
    // connection is done, and what the search found goes to the main thread before that answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hasChildRunning(*agentHere, PELIMOR_HOOK_TOOL); }, hangLimitMs))
        << "the hook tool did not end";
    // Alive, its session stays through the scans.
    h.advance(10);
    EXPECT_TRUE(findSession(h.model(), sessionID));

    ::kill(*agentHere, SIGKILL);
    sandbox.end();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasEnded(*agentHere); }, hangLimitMs)) << "the agent lives on";
    h.advance(10); // the scan interval and a pass
    EXPECT_FALSE(findSession(h.model(), sessionID)) << "ended as its end event would have ended it";
    ASSERT_FALSE(h.model().tracker().history().empty());
    EXPECT_EQ(h.model().tracker().history().back().outcome, AgentState::working);
}
