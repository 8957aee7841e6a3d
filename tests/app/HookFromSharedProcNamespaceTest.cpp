// An agent in a pid namespace of its own that still sees this system's /proc (unshare --pid without
// a new /proc, as some sandboxes do): the hook tool's parent number means another process there, so
// its events name no agent process. The listener finds the agent from the connection instead, and
// a killed agent is let go at the next process scan, as one in a sandbox with its own /proc is.

#include "PelimorApp/HookServerListener.h"
#include "PelimorCore/HookToken.h"
#include "platform/proc/ProcessLiveness.h"
#include "platform/proc/ProcessTable.h"
#include "tests/app/support/AppHarness.h"
#include "tests/app/support/HookRoad.h"
#include "tests/support/FreePort.h"
#include "tests/support/PrivateBus.h"

#include <QTest>

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <signal.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char **environ;

using namespace pelimor;
using namespace pelimor::testing;
namespace fs = std::filesystem;

namespace {

// Only a hang takes this long, even on a loaded machine with sanitizers.
constexpr int hangLimitMs = 30000;

const std::string sessionID = "8f2c1d7e-4b6a-4c1e-9d3f-2a7b5e0c9f11";

// The controller on the real listener and the real process table, as the application runs.
class HookFromSharedProcNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        const std::uint16_t port = freeLoopbackPort();
        ASSERT_NE(port, 0);
        portVariable.emplace("PELIMOR_HOOK_PORT", std::to_string(port));
        AppServices &services = h.services();
        services.makeHookListener = HookServerListener::factory();
        services.hookPort = port;
        services.hookTokenURL = HookToken::ownURL();
        services.processes = std::make_shared<platform::ProcProcessTable>();
        services.processIsGone = platform::processIsGone;
        services.pidNamespace = platform::ownPidNamespace();
        h.settings().setBool("agentOn", true);
        h.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return accepts(port); }, hangLimitMs))
            << "the listener never listened";
    }

    TempFolder dataHome;
    ScopedEnvironment dataVariable{"XDG_DATA_HOME", dataHome.path().string()};
    std::optional<ScopedEnvironment> portVariable;
    AppHarness h;
};

} // namespace

TEST_F(HookFromSharedProcNamespace, AKilledAgentWhoseEventsNamedNoProcessIsLetGoAtTheNextScan) {
    // Making a pid namespace takes privileges that a test run may not have.
    if (::geteuid() != 0 || std::system("unshare --pid --fork true >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no pid namespace can be made here";
    }
    // The namespace's first process a shell, the agent (a shell under Claude Code's name) below it,
    // and the hook tool the agent runs; no new /proc is mounted.
    TempFolder sandbox;
    const fs::path agent = sandbox.path() / "claude";
    fs::copy_file("/bin/bash", agent);
    const fs::path payload = sandbox.path() / "payload.json";
    std::ofstream(payload) << hookFixture("claude-pre-tool-use.json");
    // The agent stays itself through a long tool call after its hook: bash would otherwise become
    // its last command, and nothing would be left under the agent's name to find and kill.
    const std::string script = "'" + agent.string() + "' -c \"'" + std::string(PELIMOR_HOOK_TOOL) +
                               "' claude < '" + payload.string() + "'; sleep 600; exit 0\"; true";
    Sandbox namespaced(script, Sandbox::Proc::theSystems);
    ASSERT_TRUE(namespaced.started());

    const bool arrived = QTest::qWaitFor(
        [&] {
            const AgentSession *session = findSession(h.model(), sessionID);
            return session && session->state == AgentState::working;
        },
        hangLimitMs);
    ASSERT_TRUE(arrived) << "the agent's event did not arrive";
    const std::optional<platform::ProcessID> agentHere = runningProgram(agent);
    ASSERT_TRUE(agentHere) << "the agent is not running";
    // The search for the agent runs beside the listener; what it found goes to the main thread
    // before the hook tool has its answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hasChildRunning(*agentHere, PELIMOR_HOOK_TOOL); }, hangLimitMs))
        << "the hook tool did not end";
    h.advance(10);
    EXPECT_TRUE(findSession(h.model(), sessionID)) << "alive, its session stays through the scans";

    ::kill(*agentHere, SIGKILL);
    namespaced.end();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasEnded(*agentHere); }, hangLimitMs)) << "the agent lives on";
    h.advance(10); // the scan interval and a pass
    EXPECT_FALSE(findSession(h.model(), sessionID)) << "ended as its end event would have ended it";
    ASSERT_FALSE(h.model().tracker().history().empty());
    EXPECT_EQ(h.model().tracker().history().back().outcome, AgentState::working);
}
