/*
 * Tests AgentOverview::rows, which merges tracked sessions, connected agent kinds, detected agent
 * kinds and running processes into one ordered list of display rows, along with projectName,
 * summary and the AgentStatus table. Sessions become rows first, and each claims at most one
 * matching process, preferring one in its own folder. Unclaimed processes become "process:<pid>"
 * rows, and connected or detected kinds that show no session or process get "closed:" or
 * "unconnected:" rows. The result is sorted by status while keeping the input order within each
 * status. summary then turns such rows, plus a keepingAwake flag, into one sentence.
 */
#include "PelimorCore/AgentOverview.h"

#include "PelimorCore/Pelimor.h"

#include <gtest/gtest.h>

using namespace pelimor;

namespace {

// Builds a session with every other field value-initialized and lastActivity fixed at 1000 s since
// 1970, which a session row shows as detailAt when the session has no activityAt.
AgentSession session(AgentKind agent, std::string id, AgentState state,
                     std::optional<std::string> cwd = std::nullopt) {
    AgentSession s{};
    s.agent = agent;
    s.sessionID = std::move(id);
    s.state = state;
    s.cwd = std::move(cwd);
    s.lastActivity = Date::fromSince1970(1000);
    return s;
}

// The host defaults to a fixed app name, so each process has a host app unless a test passes one.
AgentProcess process(std::int32_t pid, AgentKind agent, std::optional<std::string> cwd,
                     std::optional<std::string> host = "Konsole") {
    return AgentProcess{pid, agent, std::move(cwd), std::move(host)};
}

// Collects row ids so that one assertion can check both membership and order.
std::vector<std::string> ids(const std::vector<AgentOverviewRow> &rows) {
    std::vector<std::string> out;
    for (const auto &row : rows) {
        out.push_back(row.id);
    }
    return out;
}

TEST(AgentOverviewTest, StatusRawValuesAndLabels) {
    const std::pair<const char *, const char *> expected[] = {
        {"working", "Working"},
        {"needsYou", "Needs you"},
        {"usageLimit", "Usage limit"},
        {"stalled", "Stalled"},
        {"idle", "Idle"},
        {"closed", "Closed"},
        {"notConnected", "Not connected"},
    };
    // ASSERT stops the test before the loop indexes past the shorter of the two tables.
    ASSERT_EQ(std::size(expected), allAgentStatuses.size());
    for (std::size_t i = 0; i < allAgentStatuses.size(); ++i) {
        EXPECT_EQ(rawValue(allAgentStatuses[i]), expected[i].first);
        EXPECT_EQ(label(allAgentStatuses[i]), expected[i].second);
        EXPECT_EQ(agentStatusFromRawValue(expected[i].first), allAgentStatuses[i]);
    }
    // Status lookup is by exact raw value; the capitalized label does not parse.
    EXPECT_EQ(agentStatusFromRawValue("Working"), std::nullopt);
}

// Both processes match both sessions by agent, yet each session takes the one whose cwd equals its
// own, although the list gives pid 2 in /w/B first.
TEST(AgentOverviewTest, ASessionTakesTheProcessInItsOwnFolderFirst) {
    auto a = session(AgentKind::claude, "a", AgentState::working, "/w/A");
    auto b = session(AgentKind::claude, "b", AgentState::working, "/w/B");
    const auto rows = AgentOverview::rows(
        {a, b}, {AgentKind::claude}, {},
        {process(2, AgentKind::claude, "/w/B", "Ghostty"), process(1, AgentKind::claude, "/w/A", "Konsole")});
    ASSERT_EQ(ids(rows), (std::vector<std::string>{"claude:a", "claude:b"}));
    EXPECT_EQ(rows[0].hostApp, "Konsole");
    EXPECT_EQ(rows[1].hostApp, "Ghostty");
    EXPECT_EQ(rows[0].project, "A");
    EXPECT_EQ(rows[0].sessionKey, "claude:a");
}

// Sessions without a cwd take the first unclaimed process of their own agent: session 1 gets pid
// 7, session 2 finds none left and has no host, and pid 5 belongs to another agent, so it stays as
// its own process row.
TEST(AgentOverviewTest, ASessionWithoutFolderTakesAnyProcessOfItsAgentOnce) {
    const auto rows =
        AgentOverview::rows({session(AgentKind::codex, "1", AgentState::working),
                             session(AgentKind::codex, "2", AgentState::working)},
                            {AgentKind::codex}, {},
                            {process(5, AgentKind::claude, "/w"), process(7, AgentKind::codex, "/w", "Zed")});
    ASSERT_EQ(ids(rows), (std::vector<std::string>{"codex:1", "codex:2", "process:5"}));
    EXPECT_EQ(rows[0].hostApp, "Zed");
    // A process is claimed by at most one session, so the second session gets no host app.
    EXPECT_EQ(rows[1].hostApp, std::nullopt);
    EXPECT_EQ(rows[0].project, std::nullopt);
}

TEST(AgentOverviewTest, SessionRowsTakeTheirStatusAndTimeFromTheSession) {
    auto done = session(AgentKind::claude, "d", AgentState::done, "/w/app");
    auto waiting = session(AgentKind::claude, "w", AgentState::waitingOnUser);
    waiting.activitySummary = "Needs permission";
    waiting.activityAt = Date::fromSince1970(2000);
    auto quota = session(AgentKind::claude, "q", AgentState::waitingOnQuota);
    auto stalled = session(AgentKind::claude, "s", AgentState::stalled);
    // Session states map to statuses: waitingOnUser to needsYou, waitingOnQuota to usageLimit,
    // stalled to stalled and done to idle; rows come out in that status order, not in input order.
    const auto rows = AgentOverview::rows({done, waiting, quota, stalled}, {}, {}, {});
    ASSERT_EQ(ids(rows), (std::vector<std::string>{"claude:w", "claude:q", "claude:s", "claude:d"}));
    EXPECT_EQ(rows[0].status, AgentStatus::needsYou);
    EXPECT_EQ(rows[0].detail, "Needs permission");
    // detail and detailAt come from activitySummary and activityAt; the done session has neither,
    // so its detail is nullopt and its detailAt falls back to lastActivity, 1000.
    EXPECT_EQ(rows[0].detailAt, Date::fromSince1970(2000));
    EXPECT_EQ(rows[1].status, AgentStatus::usageLimit);
    EXPECT_EQ(rows[2].status, AgentStatus::stalled);
    EXPECT_EQ(rows[3], (AgentOverviewRow{"claude:d", AgentKind::claude, AgentStatus::idle, std::nullopt,
                                         "app", std::nullopt, Date::fromSince1970(1000), "claude:d"}));
}

// An unclaimed process becomes a process:<pid> row whose status depends on the agent: a hooked
// agent (codex) is idle when its kind is connected and notConnected otherwise, while an agent
// without hooks (aider) is idle either way.
TEST(AgentOverviewTest, ProcessRowsByHooksAndConnection) {
    struct Case {
        AgentKind agent;
        bool connected;
        AgentStatus status;
        const char *detail;
    } cases[] = {
        {AgentKind::codex, true, AgentStatus::idle, "Open, no activity yet"},
        {AgentKind::codex, false, AgentStatus::notConnected, "Hooks not installed"},
        {AgentKind::aider, false, AgentStatus::idle, "Open, not working"},
        {AgentKind::aider, true, AgentStatus::idle, "Open, not working"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(rawValue(c.agent));
        std::set<AgentKind> connected;
        if (c.connected) {
            connected.insert(c.agent);
        }
        // Process rows carry no detailAt or sessionKey, only the host, the project and a fixed
        // detail text.
        const auto rows = AgentOverview::rows({}, connected, {}, {process(42, c.agent, "/w/app")});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0], (AgentOverviewRow{"process:42", c.agent, c.status, "Konsole", "app", c.detail,
                                             std::nullopt, std::nullopt}));
    }
}

// Processes of the same agent with the same cwd and host collapse into the first: pid 2 merges
// into pid 1, pid 4 stays because its host differs, and pid 6's empty cwd and host count as
// absent, so it merges into pid 5.
TEST(AgentOverviewTest, DuplicateProcessesAreMerged) {
    const auto rows = AgentOverview::rows(
        {}, {}, {},
        {process(1, AgentKind::aider, "/w/a"), process(2, AgentKind::aider, "/w/a"),
         process(3, AgentKind::aider, "/w/b"), process(4, AgentKind::aider, "/w/a", "Zed"),
         process(5, AgentKind::aider, std::nullopt, std::nullopt), process(6, AgentKind::aider, "", "")});
    EXPECT_EQ(ids(rows), (std::vector<std::string>{"process:1", "process:3", "process:4", "process:5"}));
}

// Arguments are sessions, connected kinds, detected kinds and processes. A connected kind with no
// session or process gets a closed: row, and a detected kind that is neither connected nor seen
// gets an unconnected: row. claude has a session and aider has a process, so neither gets such a
// row, and codex, both connected and detected, appears once as closed.
TEST(AgentOverviewTest, ConnectedAndDetectedAgentsWithoutSignOfLife) {
    const auto rows = AgentOverview::rows({session(AgentKind::claude, "1", AgentState::working)},
                                          {AgentKind::claude, AgentKind::codex, AgentKind::qwen},
                                          {AgentKind::codex, AgentKind::gemini, AgentKind::aider},
                                          {process(9, AgentKind::aider, "/w")});
    EXPECT_EQ(ids(rows), (std::vector<std::string>{"claude:1", "process:9", "closed:codex", "closed:qwen",
                                                   "unconnected:gemini"}));
    EXPECT_EQ(rows[2], (AgentOverviewRow{"closed:codex", AgentKind::codex, AgentStatus::closed, std::nullopt,
                                         std::nullopt, "Not running", std::nullopt, std::nullopt}));
    EXPECT_EQ(rows[4], (AgentOverviewRow{"unconnected:gemini", AgentKind::gemini, AgentStatus::notConnected,
                                         std::nullopt, std::nullopt, "Connect it in Settings", std::nullopt,
                                         std::nullopt}));
}

// Within one status, sessions come before processes, then closed and unconnected rows: the aider
// process (idle, no hooks) follows the done session, and the droid process (hooked, not connected)
// sorts with notConnected after closed:qwen.
TEST(AgentOverviewTest, RowsAreOrderedByStatusKeepingTheirOrderWithin) {
    const auto rows =
        AgentOverview::rows({session(AgentKind::claude, "done", AgentState::done),
                             session(AgentKind::codex, "asks", AgentState::waitingOnUser),
                             session(AgentKind::gemini, "busy", AgentState::working)},
                            {AgentKind::qwen}, {AgentKind::cursor},
                            {process(1, AgentKind::aider, "/w"), process(2, AgentKind::droid, "/w")});
    EXPECT_EQ(ids(rows), (std::vector<std::string>{"gemini:busy", "codex:asks", "claude:done", "process:1",
                                                   "closed:qwen", "process:2", "unconnected:cursor"}));
}

TEST(AgentOverviewTest, ProjectNames) {
    const std::string home = Pelimor::realHomeDirectory().string();
    EXPECT_EQ(AgentOverview::projectName("/w/app"), "app");
    EXPECT_EQ(AgentOverview::projectName("/w/app/"), "app");
    // Unlike AgentSession::projectName, the root, the empty string and the home folder give no
    // project.
    EXPECT_EQ(AgentOverview::projectName("/"), std::nullopt);
    EXPECT_EQ(AgentOverview::projectName(""), std::nullopt);
    EXPECT_EQ(AgentOverview::projectName(home), std::nullopt);

    // A process in the home folder has no project; a session there shows the folder's name.
    const auto rows =
        AgentOverview::rows({session(AgentKind::claude, "1", AgentState::working, home)}, {}, {},
                            {process(1, AgentKind::aider, home), process(2, AgentKind::aider, "/")});
    // The claude session claims neither aider process, so there are three rows: the session first,
    // then the two processes.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].project, std::filesystem::path(home).filename().string());
    EXPECT_EQ(rows[1].project, std::nullopt);
    EXPECT_EQ(rows[2].project, std::nullopt);
}

// The cases show the rules: any working row wins regardless of keepingAwake; waiting rows are
// reported only while keepingAwake is set; otherwise the text depends on whether any row counts as
// open.
TEST(AgentOverviewTest, Summary) {
    const auto row = [](AgentStatus status, std::optional<std::string> host = std::nullopt,
                        std::optional<std::string> project = std::nullopt) {
        return AgentOverviewRow{
            "r",          AgentKind::claude, status,      std::move(host), std::move(project),
            std::nullopt, std::nullopt,      std::nullopt};
    };
    using S = AgentStatus;
    struct Case {
        std::vector<AgentOverviewRow> rows;
        bool keepingAwake;
        const char *summary;
    } cases[] = {
        {{row(S::working), row(S::needsYou)}, true, "While 1 agent works"},
        {{row(S::working), row(S::working), row(S::working)}, false, "While 3 agents work"},
        {{row(S::needsYou)}, true, "While an agent waits on you"},
        {{row(S::needsYou), row(S::needsYou)}, true, "While 2 agents wait on you"},
        {{row(S::needsYou), row(S::needsYou)}, false, "No agents working"},
        {{row(S::closed), row(S::closed)}, true, "No agents open"},
        {{row(S::notConnected)}, false, "No agents open"},
        {{row(S::notConnected, "Konsole")}, false, "No agents working"},
        {{row(S::notConnected, std::nullopt, "app")}, false, "No agents working"},
        {{}, false, "No agents open"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.summary);
        EXPECT_EQ(AgentOverview::summary(c.rows, c.keepingAwake), c.summary);
    }
}

} // namespace
