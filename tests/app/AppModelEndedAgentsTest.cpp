// Sessions whose agent process ended without a word: a killed or closed agent sends no end event,
// and the process scan ends its session instead, but only when the process is verifiably gone.

#include "tests/app/support/AppHarness.h"

#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;
using Reason = PolicyDecision::Reason;

namespace {

std::string claude(std::string_view event) {
    return R"({"hook_event_name":")" + std::string(event) + R"(","session_id":"s1","cwd":"/src/shop"})";
}

// Claude Code as process 100, started 1000 s after boot; 100000 ticks of a hundredth of a second.
constexpr ProcessIdentity claudeProcess{100, 100000, AppHarness::pidNamespace};

void startClaude(AppHarness &h) {
    h.processes().add(100, 1, "/usr/bin/claude", {"claude"}, "/src/shop", 1000.0);
}

/// The controller started with Agent mode on and Claude Code at work: a prompt and a tool call from
/// its process.
AppModel &startWithClaudeWorking(AppHarness &h) {
    h.settings().setBool("agentOn", true);
    startClaude(h);
    AppModel &model = h.start();
    h.listener()->deliver(AgentKind::claude, claude("UserPromptSubmit"), claudeProcess);
    h.listener()->deliver(AgentKind::claude, claude("PreToolUse"), claudeProcess);
    h.runPending();
    return model;
}

int keepAwakeHeld(AppHarness &h) {
    return h.assertions().held(SleepAssertion::keepAwakeType);
}

} // namespace

TEST(AppModelEndedAgents, ASessionWhoseProcessIsGoneEndsWithinOneScanAsItsEndEventWould) {
    struct Case {
        const char *name;
        std::function<void(platform::FakeProcessTable &)> end;
    };
    const Case cases[] = {
        {"killed: no process has its pid", [](platform::FakeProcessTable &table) { table.remove(100); }},
        {"its pid taken by a later process",
         [](platform::FakeProcessTable &table) {
             table.add(100, 1, "/usr/bin/claude", {"claude"}, "/src/shop", 1090.0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        AppModel &model = startWithClaudeWorking(h);
        h.advance(10);
        ASSERT_EQ(keepAwakeHeld(h), 1);
        ASSERT_EQ(model.tracker().sessions().size(), 1u) << "alive: the scans leave it be";

        c.end(h.processes());
        h.advance(10); // the scan interval and a pass
        EXPECT_TRUE(model.tracker().sessions().empty());
        EXPECT_EQ(keepAwakeHeld(h), 0);
        EXPECT_EQ(model.decision().reason, Reason::of(Reason::Kind::noAgentsWorking));
        ASSERT_FALSE(model.logEntries().empty());
        EXPECT_EQ(model.logEntries().back().kind, ActivityEntry::Kind::allowedSleep);
        // Its turn is recorded as an end event records it: still working when it ended.
        ASSERT_EQ(model.tracker().history().size(), 1u);
        EXPECT_EQ(model.tracker().history().back().outcome, AgentState::working);
    }
}

// Killed while its parent never collects it: the zombie stays in the process table as long as that
// parent runs. Its session ends, and the CPU it used up to its end keeps nothing awake either.
TEST(AppModelEndedAgents, AZombieAgentIsGoneToTheScanAsToItsSession) {
    AppHarness h;
    AppModel &model = startWithClaudeWorking(h);
    // Busy up to its end: 10 % of one core.
    for (int step = 0; step < 4; ++step) {
        h.processes().processes.at(100).status->cpuSeconds += 1;
        h.advance(10);
    }
    ASSERT_EQ(keepAwakeHeld(h), 1);

    h.processes().processes.at(100).status->zombie = true;
    h.advance(10); // the scan interval and a pass
    EXPECT_TRUE(model.tracker().sessions().empty());
    EXPECT_EQ(keepAwakeHeld(h), 0);
    EXPECT_EQ(model.decision().reason, Reason::of(Reason::Kind::noAgentsWorking));
    for (const AgentOverviewRow &row : model.rows()) {
        EXPECT_NE(row.status, AgentStatus::working) << displayName(row.agent);
    }
}

TEST(AppModelEndedAgents, AProcessThatCannotBeToldLeavesTheSessionToTheTimedRules) {
    struct Case {
        const char *name;
        std::optional<ProcessIdentity> named;
        std::function<void(platform::FakeProcessTable &)> change;
        /// An event without a process after the named one.
        bool laterEventNamesNone = false;
    };
    const Case cases[] = {
        {"no process named (an older hook tool)", std::nullopt,
         [](platform::FakeProcessTable &table) { table.remove(100); }},
        {"unreadable but not gone (another user's)", claudeProcess,
         [](platform::FakeProcessTable &table) { table.add(100, platform::FakeProcessTable::Process{}); }},
        {"named in another pid namespace", ProcessIdentity{100, 100000, AppHarness::pidNamespace + 1},
         [](platform::FakeProcessTable &table) { table.remove(100); }},
        {"a later event named none", claudeProcess,
         [](platform::FakeProcessTable &table) { table.remove(100); }, true},
        {"alive and silent", claudeProcess, [](platform::FakeProcessTable &) {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        h.settings().setBool("agentOn", true);
        startClaude(h);
        AppModel &model = h.start();
        h.listener()->deliver(AgentKind::claude, claude("UserPromptSubmit"), c.named);
        if (c.laterEventNamesNone) {
            h.listener()->deliver(AgentKind::claude, claude("PreToolUse"));
        }
        h.runPending();
        c.change(h.processes());

        // The stall rule, as for any silent session: stalled after 900 s, then its grace.
        h.advance(898);
        ASSERT_EQ(model.tracker().sessions().size(), 1u);
        EXPECT_EQ(model.tracker().sessions().begin()->second.state, AgentState::working);
        h.advance(4);
        ASSERT_EQ(model.tracker().sessions().size(), 1u);
        EXPECT_EQ(model.tracker().sessions().begin()->second.state, AgentState::stalled);
        EXPECT_EQ(keepAwakeHeld(h), 1);
        EXPECT_EQ(model.decision().reason, Reason::of(Reason::Kind::stalledGrace));
    }
}

TEST(AppModelEndedAgents, TheSandboxedEditionLooksAtNoProcess) {
    AppHarness h(AppHarness::Options{.edition = Edition::appStore});
    h.settings().setBool("agentOn", true);
    startClaude(h);
    AppModel &model = h.start();
    h.listener()->deliver(AgentKind::claude, claude("UserPromptSubmit"), claudeProcess);
    h.runPending();
    h.processes().remove(100);
    h.advance(20);
    EXPECT_EQ(model.tracker().sessions().size(), 1u);
    EXPECT_EQ(keepAwakeHeld(h), 1);
}
