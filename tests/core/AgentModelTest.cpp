/*
 * Tests the core agent model: the AgentKind and AgentState lookup tables (raw value, display text,
 * hook support, priority) with their JSON conversion, session keys and project names on
 * AgentSession, and the JSON encoding of RunRecord. Each table test walks a list of expected rows
 * and checks every conversion in both directions, so a new enum case needs a matching row. The
 * RunRecord tests show that an absent projectName is left out when encoding and that a missing or
 * mistyped required field makes decoding throw.
 */
#include "PelimorCore/AgentSession.h"
#include "PelimorCore/RunRecord.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace pelimor;

// Each row gives the expected raw string, display name and hook support for one kind; rows must
// follow allAgentKinds' order because row i is compared with allAgentKinds[i].
TEST(AgentKind, RawValueTableRoundTripsAndKeepsOrder) {
    struct Case {
        AgentKind kind;
        const char *raw;
        const char *name;
        bool hooks;
    };
    const Case cases[] = {
        {AgentKind::claude, "claude", "Claude Code", true},
        {AgentKind::codex, "codex", "Codex", true},
        {AgentKind::gemini, "gemini", "Gemini CLI", true},
        {AgentKind::cursor, "cursor", "Cursor", true},
        {AgentKind::copilot, "copilot", "Copilot CLI", true},
        {AgentKind::aider, "aider", "Aider", false},
        {AgentKind::opencode, "opencode", "OpenCode", false},
        {AgentKind::qwen, "qwen", "Qwen Code", true},
        {AgentKind::amp, "amp", "Amp", false},
        {AgentKind::droid, "droid", "Factory Droid", true},
        {AgentKind::goose, "goose", "Goose", false},
        {AgentKind::crush, "crush", "Crush", false},
        {AgentKind::kimi, "kimi", "Kimi CLI", false},
        {AgentKind::auggie, "auggie", "Auggie", false},
        {AgentKind::grok, "grok", "Grok CLI", false},
        {AgentKind::continueCLI, "continue", "Continue CLI", false},
        {AgentKind::openhands, "openhands", "OpenHands", false},
        {AgentKind::kilo, "kilo", "Kilo Code", false},
        {AgentKind::devin, "devin", "Devin CLI", false},
        {AgentKind::cline, "cline", "Cline", false},
        {AgentKind::antigravity, "antigravity", "Antigravity", true},
        {AgentKind::other, "other", "Agent", false},
    };
    // ASSERT rather than EXPECT, so a count mismatch stops the test before the loop reads past the
    // end of allAgentKinds.
    ASSERT_EQ(std::size(cases), allAgentKinds.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(allAgentKinds[i], c.kind);
        EXPECT_EQ(rawValue(c.kind), c.raw);
        // Parsing the raw value must give the kind back, so rawValue and agentKindFromRawValue
        // stay inverse for every kind.
        EXPECT_EQ(agentKindFromRawValue(c.raw), c.kind);
        EXPECT_EQ(displayName(c.kind), c.name);
        EXPECT_EQ(hasHooks(c.kind), c.hooks);
        // The JSON form of a kind is its raw value, so stored JSON and rawValue cannot drift
        // apart.
        EXPECT_EQ(nlohmann::json(c.kind), c.raw);
    }
}

TEST(AgentKind, OnlyExactRawValuesMatch) {
    // Matching is exact: wrong case, surrounding spaces, the enumerator's own spelling continueCLI
    // and the empty string all give nullopt.
    for (const char *text : {"Continue", "continueCLI", "Claude", "", " claude", "claude "}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(agentKindFromRawValue(text), std::nullopt);
    }
    EXPECT_EQ(agentKindFromRawValue("continue"), AgentKind::continueCLI);
    // JSON decoding of an unknown raw value throws instead of falling back to AgentKind::other.
    EXPECT_THROW(nlohmann::json("Claude").get<AgentKind>(), nlohmann::json::exception);
}

// Priority does not follow the table order: waitingOnQuota has 2 and so ranks below stalled with
// 3.
TEST(AgentState, TableAndPriorityOrder) {
    struct Case {
        AgentState state;
        const char *raw;
        const char *label;
        int priority;
    };
    const Case cases[] = {
        {AgentState::working, "working", "Working", 5},
        {AgentState::waitingOnUser, "waitingOnUser", "Waiting on you", 4},
        {AgentState::waitingOnQuota, "waitingOnQuota", "Waiting on usage limit", 2},
        {AgentState::stalled, "stalled", "Stalled", 3},
        {AgentState::done, "done", "Done", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(rawValue(c.state), c.raw);
        EXPECT_EQ(agentStateFromRawValue(c.raw), c.state);
        EXPECT_EQ(label(c.state), c.label);
        EXPECT_EQ(priority(c.state), c.priority);
    }
    std::vector<AgentState> states = {AgentState::done, AgentState::waitingOnQuota, AgentState::stalled,
                                      AgentState::working, AgentState::waitingOnUser};
    // Sorting by descending priority gives 5, 4, 3, 2, 1: working, waitingOnUser, stalled,
    // waitingOnQuota, done.
    std::sort(states.begin(), states.end(), [](auto a, auto b) { return priority(a) > priority(b); });
    EXPECT_EQ(states, (std::vector<AgentState>{AgentState::working, AgentState::waitingOnUser, AgentState::stalled,
                                               AgentState::waitingOnQuota, AgentState::done}));
    EXPECT_THROW(nlohmann::json("Working").get<AgentState>(), nlohmann::json::exception);
}

TEST(AgentSession, KeyAndProjectName) {
    // sessionKey is the kind's raw value, a colon and the id unchanged; an id with its own colons
    // stays whole, and continueCLI contributes "continue".
    EXPECT_EQ(sessionKey(AgentKind::qwen, "abc"), "qwen:abc");
    EXPECT_EQ(sessionKey(AgentKind::claude, "cwd:/Users/me/app"), "claude:cwd:/Users/me/app");
    EXPECT_EQ(sessionKey(AgentKind::continueCLI, "x"), "continue:x");

    AgentSession session{AgentKind::claude, "s1", AgentState::working, Date{1}, Date{1}, Date{1}};
    EXPECT_EQ(session.id(), "claude:s1");
    // Without a cwd there is no project name.
    EXPECT_EQ(session.projectName(), std::nullopt);
    session.cwd = "/Users/me/src/shop/";
    // A trailing slash is ignored, so the last folder, "shop", is the name.
    EXPECT_EQ(session.projectName(), "shop");
    session.cwd = "/";
    // The root folder gives "/" itself, whereas AgentOverview::projectName gives nullopt for it.
    EXPECT_EQ(session.projectName(), "/");

    AgentSession other = session;
    EXPECT_EQ(other, session);
    other.backgroundTasks.push_back({"t", std::nullopt, std::nullopt});
    // Equality also compares backgroundTasks, so one added task makes the copies differ.
    EXPECT_NE(other, session);
}

TEST(RunRecord, EncodesWithoutAbsentProjectAndRoundTrips) {
    const RunRecord withoutProject{AgentKind::codex, std::nullopt, Date::fromReferenceDate(100),
                                   Date::fromReferenceDate(160.5), 42.25, AgentState::done};
    const nlohmann::json encoded = withoutProject;
    // An absent projectName is left out of the JSON rather than written as null.
    EXPECT_FALSE(encoded.contains("projectName"));
    EXPECT_EQ(encoded.at("agent"), "codex");
    EXPECT_EQ(encoded.at("outcome"), "done");
    // Dates encode as the plain number the Date was built from: fromReferenceDate(100) encodes as
    // 100.
    EXPECT_DOUBLE_EQ(encoded.at("startedAt").get<double>(), 100);
    EXPECT_EQ(encoded.get<RunRecord>(), withoutProject);

    RunRecord withProject = withoutProject;
    withProject.projectName = "shop";
    withProject.outcome = AgentState::stalled;
    EXPECT_EQ(nlohmann::json(withProject).get<RunRecord>(), withProject);
}

TEST(RunRecord, DecodingFailsWhenARequiredFieldIsMissingOrWrong) {
    const nlohmann::json good = RunRecord{AgentKind::claude, "p", Date{0}, Date{1}, 1, AgentState::done};
    // Each required key is removed in turn; projectName is not listed because it is optional.
    for (const char *key : {"agent", "startedAt", "endedAt", "workingSeconds", "outcome"}) {
        SCOPED_TRACE(key);
        nlohmann::json broken = good;
        broken.erase(key);
        EXPECT_THROW(broken.get<RunRecord>(), nlohmann::json::exception);
    }
    nlohmann::json wrongType = good;
    // A string where a number is expected also throws, so decoding never substitutes a default
    // date.
    wrongType["endedAt"] = "yesterday";
    EXPECT_THROW(wrongType.get<RunRecord>(), nlohmann::json::exception);
}
