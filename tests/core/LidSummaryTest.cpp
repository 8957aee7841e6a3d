/*
 * Tests LidSummary, which turns what happened while the lid was closed into a summary and its
 * texts. A Tracker builds up awake time and the peak thermal level from ticks. build combines the
 * tracker with the opening time, the battery at opening, finished runs, live sessions and the
 * activity log, and gives nothing when the closure was too short. The text tests set fields
 * directly to check each line and the duration wording.
 */
#include "PelimorCore/LidSummary.h"

#include "PelimorCore/util/Calendar.h"

#include <gtest/gtest.h>

using namespace pelimor;

namespace {

Date utc(int y, int mo, int d, int h, int mi, int s = 0) {
    return *Calendar("UTC").date({y, mo, d, h, mi, s});
}

const Date closed = utc(2026, 3, 4, 22, 0);

// A tracker that was kept awake for `awake` seconds.
LidSummary::Tracker trackerAwake(double awake, std::optional<int> battery = 80) {
    // The battery defaults to 80, which the credit test reads back as batteryStart.
    LidSummary::Tracker tracker(closed, battery, ThermalLevel::nominal);
    tracker.awakeSeconds = awake;
    return tracker;
}

RunRecord run(AgentKind agent, std::optional<std::string> project, Date startedAt, Date endedAt,
              double working) {
    return RunRecord{agent, std::move(project), startedAt, endedAt, working, AgentState::done};
}

AgentSession live(AgentKind agent, AgentState state, std::optional<std::string> cwd,
                  std::optional<Date> turnStartedAt, Date stateSince, double turnWorkingSeconds) {
    AgentSession s{};
    s.agent = agent;
    s.sessionID = "s";
    s.state = state;
    s.cwd = std::move(cwd);
    s.turnStartedAt = turnStartedAt;
    s.stateSince = stateSince;
    s.turnWorkingSeconds = turnWorkingSeconds;
    return s;
}

ActivityEntry logged(Date date, ActivityEntry::Kind kind, std::string reason) {
    return ActivityEntry(date, kind, std::move(reason), PowerSnapshot{});
}

} // namespace

TEST(LidSummaryTracker, Ticks) {
    LidSummary::Tracker tracker(closed, std::nullopt, ThermalLevel::fair);
    EXPECT_EQ(tracker.lastTick, closed);
    EXPECT_EQ(tracker.awakeSeconds, 0);

    // A tick that keeps the machine awake adds the time since lastTick. The peak stays at the
    // initial fair because nominal is lower.
    tracker.tick(closed + 2, true, ThermalLevel::nominal);
    EXPECT_EQ(tracker.awakeSeconds, 2);
    EXPECT_EQ(tracker.peakThermal, ThermalLevel::fair);
    tracker.tick(closed + 47, true, ThermalLevel::nominal); // the passes stalled: 45 s count as 30
    // The first tick's 2 s plus the 30 s cap gives 32.
    EXPECT_EQ(tracker.awakeSeconds, 32);
    tracker.tick(closed + 49, false, ThermalLevel::serious); // not keeping awake, but hot
    EXPECT_EQ(tracker.awakeSeconds, 32);
    EXPECT_EQ(tracker.peakThermal, ThermalLevel::serious);
    tracker.tick(closed + 40, true, ThermalLevel::fair); // the clock went back
    EXPECT_EQ(tracker.awakeSeconds, 32);
    EXPECT_EQ(tracker.peakThermal, ThermalLevel::serious);
    // A backward step adds nothing and does not lower the peak, yet lastTick still moves back, so
    // the next gap is measured from the earlier time.
    EXPECT_EQ(tracker.lastTick, closed + 40);
}

// The first case fails on closed time alone (299 s, all of it awake). The second fails on awake
// time alone (50 s out of 600). The third passes with 300 s closed and 60 s awake.
TEST(LidSummary, TooShortGivesNothing) {
    EXPECT_FALSE(LidSummary::build(trackerAwake(299), closed + 299, 70, {}, {}, {}));
    EXPECT_FALSE(LidSummary::build(trackerAwake(50), closed + 600, 70, {}, {}, {}));
    EXPECT_TRUE(LidSummary::build(trackerAwake(60), closed + 300, 70, {}, {}, {}));
}

TEST(LidSummary, CreditsWorkDoneWhileClosed) {
    const Date opened = closed + 2 * 3600;
    const std::vector<RunRecord> runs = {
        // Started 10 min before the close, ended 20 min after: 20 min of it count.
        run(AgentKind::claude, "shop", closed - 600, closed + 1200, 1800),
        // Wholly inside, but with less working time than wall time.
        run(AgentKind::claude, "shop", closed + 3600, closed + 4800, 300),
        // Ended before the close, or started after the opening: nothing.
        run(AgentKind::codex, "api", closed - 900, closed, 900),
        run(AgentKind::codex, "api", opened, opened + 60, 60),
        // Too little to show (25 s), and exactly enough (30 s).
        run(AgentKind::gemini, std::nullopt, closed + 100, closed + 125, 25),
        run(AgentKind::cursor, std::nullopt, closed + 100, closed + 130, 30),
        // Same agent, another project: another line.
        run(AgentKind::claude, "web", closed + 100, closed + 700, 600),
    };
    const std::vector<AgentSession> sessions = {
        // Turn began an hour before the close and still runs: credited from the close, capped by the turn.
        live(AgentKind::claude, AgentState::working, "/work/shop", closed - 3600, closed - 3600, 0),
        // Turn time (100 s + 10 s in the working state) caps the credit.
        live(AgentKind::qwen, AgentState::working, "/work/q", closed + 60, opened - 10, 100),
        // No turn: nothing.
        live(AgentKind::amp, AgentState::working, "/work/amp", std::nullopt, closed, 5000),
        // Waiting sessions count only their recorded turn time.
        live(AgentKind::kimi, AgentState::waitingOnUser, "/work/k", closed + 60, closed + 600, 120),
    };
    const auto summary = LidSummary::build(trackerAwake(3000), opened, 62, runs, sessions, {});
    ASSERT_TRUE(summary);
    // Claude in shop sums 1200 s from the first run, 300 s of working time from the second, and
    // the live turn's 7200 s from close to opening; the session's project is the last part of its
    // cwd. Lines are ordered by seconds, largest first, and gemini's 25 s is dropped.
    const std::vector<LidSummary::AgentLine> expected = {
        {AgentKind::claude, "shop", 1200 + 300 + 7200},
        {AgentKind::claude, "web", 600},
        {AgentKind::kimi, "k", 120},
        {AgentKind::qwen, "q", 110},
        {AgentKind::cursor, std::nullopt, 30},
    };
    EXPECT_EQ(summary->agents, expected);
    // Only three lines are written, so qwen and cursor get none. 8700 s reads as 2 h 25 min, and
    // kimi's 120 s reads as 2 min.
    EXPECT_EQ(summary->agentLines(),
              (std::vector<std::string>{"Claude Code worked 2 h 25 min in shop",
                                        "Claude Code worked 10 min in web", "Kimi CLI worked 2 min in k"}));
    EXPECT_EQ(summary->closedAt, closed);
    EXPECT_EQ(summary->openedAt, opened);
    EXPECT_EQ(summary->batteryStart, 80);
    EXPECT_EQ(summary->batteryEnd, 62);
}

TEST(LidSummary, SafetyStopsWhileClosed) {
    const Date opened = closed + 3600;
    const std::vector<ActivityEntry> log = {
        logged(closed - 1, ActivityEntry::Kind::safetyStop, "before"),
        logged(closed, ActivityEntry::Kind::safetyStop, "Battery at 20% (safety floor)"),
        logged(closed + 60, ActivityEntry::Kind::allowedSleep, "Agents finished"),
        logged(opened, ActivityEntry::Kind::safetyStop, "The computer is running hot (temperature cut-off)"),
        logged(opened + 1, ActivityEntry::Kind::safetyStop, "after"),
    };
    auto tracker = trackerAwake(600, std::nullopt);
    tracker.peakThermal = ThermalLevel::critical;
    const auto summary = LidSummary::build(tracker, opened, 50, {}, {}, log);
    ASSERT_TRUE(summary);
    // Only safetyStop entries from the close to the opening, both ends included, are kept. The
    // allowedSleep entry and the entries one second outside are dropped.
    EXPECT_EQ(summary->safetyStops,
              (std::vector<std::string>{"Battery at 20% (safety floor)",
                                        "The computer is running hot (temperature cut-off)"}));
    // With no starting battery the line has no battery part. Critical reads as very hot, and only
    // the later of the two stops is named.
    EXPECT_EQ(summary->powerLine(),
              "peak heat very hot · safety stop: The computer is running hot (temperature cut-off)");
}

TEST(LidSummary, Texts) {
    LidSummary summary;
    summary.closedAt = closed;
    summary.openedAt = closed + 3 * 3600;
    summary.awakeSeconds = 2 * 3600 + 5 * 60;
    summary.agents = {{AgentKind::claude, "shop", 80 * 60}};
    summary.batteryStart = 80;
    summary.batteryEnd = 62;
    summary.peakThermal = ThermalLevel::fair;
    EXPECT_EQ(summary.headline(), "Awake for 2 h 5 min with the lid closed");
    EXPECT_EQ(summary.powerLine(), "Battery 80% to 62% · peak heat warm · no safety stops");
    EXPECT_EQ(summary.logLine(),
              "Awake for 2 h 5 min with the lid closed. Claude Code worked 1 h 20 min in shop. "
              "Battery 80% to 62% · peak heat warm · no safety stops");

    // Equal start and end battery collapse to a single percentage. With no end battery, the
    // battery part is left out.
    summary.batteryEnd = 80;
    summary.peakThermal = ThermalLevel::nominal;
    EXPECT_EQ(summary.powerLine(), "Battery 80% · peak heat normal · no safety stops");
    summary.batteryEnd.reset();
    summary.peakThermal = ThermalLevel::serious;
    EXPECT_EQ(summary.powerLine(), "peak heat hot · no safety stops");

    summary.agents = {{AgentKind::codex, std::nullopt, 5000},
                      {AgentKind::claude, "a", 4000},
                      {AgentKind::gemini, "b", 3000},
                      {AgentKind::cursor, "c", 2000},
                      {AgentKind::aider, "d", 1000}};
    summary.awakeSeconds = 20;
    // Of five agents, only the three with the most time get lines. 5000 s rounds to 83 min, shown
    // as 1 h 23 min, and codex has no project, so its line has no "in" part.
    EXPECT_EQ(summary.agentLines(),
              (std::vector<std::string>{"Codex worked 1 h 23 min", "Claude Code worked 1 h 7 min in a",
                                        "Gemini CLI worked 50 min in b"}));
    // logLine joins the headline, each agent line and the power line as sentences. 20 s awake
    // reads as under a minute.
    EXPECT_EQ(summary.logLine(), "Awake for under a minute with the lid closed. Codex worked 1 h 23 min. "
                                 "Claude Code worked 1 h 7 min in a. Gemini CLI worked 50 min in b. "
                                 "peak heat hot · no safety stops");
}

TEST(LidSummary, Duration) {
    // Seconds round to the nearest minute: 29 is under a minute, 30 and 89 are 1 min, and 90 is 2
    // min. Whole hours drop the minutes part, and negative values read as under a minute.
    const std::pair<double, std::string> cases[] = {
        {0, "under a minute"}, {29, "under a minute"},   {30, "1 min"}, {89, "1 min"},
        {90, "2 min"},         {3540, "59 min"},         {3600, "1 h"}, {3660, "1 h 1 min"},
        {7500, "2 h 5 min"},   {-600, "under a minute"},
    };
    for (const auto &[seconds, text] : cases) {
        EXPECT_EQ(LidSummary::duration(seconds), text) << seconds;
    }
}
