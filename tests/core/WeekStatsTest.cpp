/*
 * Checks WeekStats::compute, which sums awake time from an activity log and counts runs and
 * distinct agents within a window of the given number of days ending at `now`. It also checks
 * isWorthShowing, which judges the totals against a threshold. WeekStats is built as
 * {awakeSeconds, runs, agents}.
 */
#include "PelimorCore/WeekStats.h"

#include "PelimorCore/util/Calendar.h"

#include <gtest/gtest.h>

using namespace pelimor;
using Kind = ActivityEntry::Kind;

namespace {

Date utc(int y, int mo, int d, int h, int mi, int s = 0) {
    // A UTC calendar keeps the wall-clock fields from being shifted by the machine's zone. The
    // date is dereferenced directly because every date used here is valid.
    return *Calendar("UTC").date({y, mo, d, h, mi, s});
}

ActivityEntry at(Date date, Kind kind) {
    return ActivityEntry(date, kind, "", PowerSnapshot{});
}

RunRecord run(AgentKind agent, Date endedAt) {
    // Each run lasts 600 seconds. Only endedAt decides whether it falls inside the window.
    return RunRecord{agent, "shop", endedAt - 600, endedAt, 500, AgentState::done};
}

const Date now = utc(2026, 3, 10, 12, 0);

} // namespace

TEST(WeekStats, AwakeSpans) {
    const Date tenOClock = utc(2026, 3, 9, 10, 0);
    struct Case {
        const char *name;
        std::vector<ActivityEntry> log;
        double expected;
    };
    // Trace of "every closing kind closes": open at 0, closed at 10 (10 s); open at 20, closed at
    // 40 (20 s); open at 50, closed at 80 (30 s). The allowedSleep at 100 has nothing open. In the
    // window-start case the span closes at now - 7 days + 600, so only 600 s lie inside a window
    // starting at now - 7 days.
    const Case cases[] = {
        {"empty", {}, 0},
        {"a second kept-awake changes nothing",
         {at(tenOClock, Kind::keptAwake), at(tenOClock + 1800, Kind::keptAwake),
          at(tenOClock + 3600, Kind::allowedSleep)},
         3600},
        {"every closing kind closes",
         {at(tenOClock, Kind::keptAwake), at(tenOClock + 10, Kind::safetyStop),
          at(tenOClock + 20, Kind::keptAwake), at(tenOClock + 40, Kind::forcedSleep),
          at(tenOClock + 50, Kind::keptAwake), at(tenOClock + 80, Kind::macSlept),
          at(tenOClock + 100, Kind::allowedSleep)},
         10 + 20 + 30},
        {"other kinds neither open nor close",
         {at(tenOClock, Kind::stillAwake), at(tenOClock + 10, Kind::lidModeOn),
          at(tenOClock + 20, Kind::allowedSleep)},
         0},
        {"an open span counts up to now",
         {at(tenOClock, Kind::keptAwake), at(tenOClock + 60, Kind::macWoke),
          at(tenOClock + 120, Kind::stillAwake)},
         now - tenOClock},
        {"a span from before the window counts from its start",
         {at(now - 8 * 86400, Kind::keptAwake), at(now - 7 * 86400 + 600, Kind::allowedSleep)},
         600},
        {"a span that ended before the window counts nothing",
         {at(now - 9 * 86400, Kind::keptAwake), at(now - 8 * 86400, Kind::allowedSleep)},
         0},
        {"a closing entry after now counts only to now",
         {at(now - 600, Kind::keptAwake), at(now + 600, Kind::allowedSleep)},
         600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(WeekStats::compute({}, c.log, now, 7).awakeSeconds, c.expected);
    }
}

TEST(WeekStats, RunsAndAgents) {
    const Date windowStart = now - 7 * 86400;
    const std::vector<RunRecord> runs = {
        run(AgentKind::claude, windowStart - 1), // ended before the window
        run(AgentKind::claude, windowStart),     // exactly at the start: counted
        run(AgentKind::codex, now - 60),
        run(AgentKind::claude, now - 30),
    };
    // Over 7 days the run ending at windowStart - 1 is left out, giving 3 runs by claude and codex
    // (2 agents). Over 1 day windowStart itself falls outside, leaving 2 runs.
    EXPECT_EQ(WeekStats::compute(runs, {}, now, 7), (WeekStats{0, 3, 2}));
    EXPECT_EQ(WeekStats::compute(runs, {}, now, 1), (WeekStats{0, 2, 2}));
    EXPECT_EQ(WeekStats::compute({}, {}, now, 7), (WeekStats{0, 0, 0}));
}

TEST(WeekStats, WorthShowing) {
    EXPECT_FALSE((WeekStats{0, 0, 0}).isWorthShowing());
    // The awake threshold sits between 59 and 60 seconds. A single run with one agent is enough on
    // its own.
    EXPECT_FALSE((WeekStats{59, 0, 0}).isWorthShowing());
    EXPECT_TRUE((WeekStats{60, 0, 0}).isWorthShowing());
    EXPECT_TRUE((WeekStats{0, 1, 1}).isWorthShowing());
}
