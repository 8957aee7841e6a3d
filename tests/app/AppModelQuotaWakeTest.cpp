// The wake before a Claude Code usage-limit reset, the activity-log lines of system sleep and wake,
// and the waiting note's queries.

#include "PelimorCore/HookSignal.h"
#include "tests/app/support/AppHarness.h"

#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

/// A session of `agent` hits its usage limit at `at` with `message` (relative resets are counted
/// from `at`).
void limit(AppModel &model, AgentKind agent, const std::string &id, std::optional<std::string> message,
           Date at) {
    // Only feeds the tracker; nothing is evaluated until the test calls evaluate or advances time.
    model.tracker().apply(HookSignal{.agent = agent,
                                     .sessionID = id,
                                     .kind = HookSignal::Kind::quotaLimited,
                                     .message = std::move(message),
                                     .receivedAt = at});
}

/// Agent mode on with the helper enabled: wakes may be scheduled.
AppModel &startScheduling(AppHarness &h) {
    // The helper is enabled before start, so the model sees it from its first pass; runPending
    // runs the work queued by setAgent before the test goes on.
    h.helper().state = HelperLink::Status::enabled();
    AppModel &model = h.start();
    model.setAgent(true);
    h.runPending();
    return model;
}

// Collects only the wake-scheduled lines, which the model adds once the helper has accepted a
// wake.
std::vector<std::string> wakeLines(const AppModel &model) {
    std::vector<std::string> lines;
    for (const ActivityEntry &entry : model.logEntries()) {
        if (entry.kind == ActivityEntry::Kind::wakeScheduled) {
            lines.push_back(entry.reason);
        }
    }
    return lines;
}

} // namespace

TEST(AppModelQuotaWake, SchedulesTwoMinutesBeforeTheResetAndConfirmsInTheLog) {
    AppHarness h;
    AppModel &model = startScheduling(h);
    limit(model, AgentKind::claude, "s1", "limit reached, resets in 2 hours", h.now());
    // "resets in 2 hours" counted from now gives 7200 s, and the wake comes 120 s earlier: now +
    // 7080.
    const Date wake = h.now() + 7200 - 120;

    model.evaluate();
    // evaluate records the date at once; the helper's request and the log line wait for
    // runPending.
    EXPECT_EQ(model.scheduledWakeAt(), wake) << "remembered before the helper answers";
    EXPECT_TRUE(wakeLines(model).empty());
    h.runPending();
    EXPECT_EQ(h.helper().wakes, std::vector<Date>{wake});
    EXPECT_EQ(wakeLines(model), std::vector<std::string>{"Will wake the computer at " +
                                                         ActivityEntry::timeFormatter().string(wake) +
                                                         ", just before Claude Code's usage limit resets"});

    // Later passes want the same date, so no second request is sent.
    h.advance(10);
    EXPECT_EQ(h.helper().wakes.size(), 1u) << "later passes leave the wake alone";
}

// Relative resets are counted from each signal's time: at start + 30 the wanted wake is start +
// 7110, only 30 s from the held 7080, so it is kept; at start + 60 it is start + 7140, 60 s off,
// so it is sent again.
TEST(AppModelQuotaWake, AWakeMovesOnlyWhenTheWantedDateMovesByAMinute) {
    AppHarness h;
    AppModel &model = startScheduling(h);
    const Date start = h.now();
    limit(model, AgentKind::claude, "s1", "resets in 2 hours", start);
    h.advance(2);
    ASSERT_EQ(h.helper().wakes.size(), 1u);

    limit(model, AgentKind::claude, "s1", "resets in 2 hours", start + 30);
    h.advance(2);
    EXPECT_EQ(h.helper().wakes.size(), 1u) << "30 s later keeps the scheduled wake";
    EXPECT_EQ(model.scheduledWakeAt(), start + 7080);

    limit(model, AgentKind::claude, "s1", "resets in 2 hours", start + 60);
    h.advance(2);
    EXPECT_EQ(h.helper().wakes, (std::vector<Date>{start + 7080, start + 7140}))
        << "60 s later schedules again";
}

// Turning Agent mode off forgets the date and cancels once; later passes have nothing left to
// cancel.
TEST(AppModelQuotaWake, AgentModeOffCancelsTheWakeOnce) {
    AppHarness h;
    AppModel &model = startScheduling(h);
    limit(model, AgentKind::claude, "s1", "resets in 2 hours", h.now());
    h.advance(2);
    ASSERT_TRUE(model.scheduledWakeAt());

    model.setAgent(false);
    EXPECT_EQ(model.scheduledWakeAt(), std::nullopt);
    EXPECT_EQ(h.journal().count("helper.cancelScheduledWake"), 1);
    h.advance(10);
    EXPECT_EQ(h.journal().count("helper.cancelScheduledWake"), 1) << "nothing more to cancel";
}

// Each case removes one condition: a non-Claude agent, Claude in noWakeAgents, a helper that is
// not installed, or the app-store edition. Any of these means no wake is requested or remembered.
TEST(AppModelQuotaWake, OnlyConsideredClaudeSessionsWithAnEnabledHelperScheduleAWake) {
    struct Case {
        const char *name;
        Edition edition;
        bool helperEnabled;
        AgentKind agent;
        std::set<AgentKind> noWake;
    };
    const Case cases[] = {
        {"another agent waiting on its limit", Edition::direct, true, AgentKind::codex, {}},
        {"claude excluded from keeping awake", Edition::direct, true, AgentKind::claude, {AgentKind::claude}},
        {"helper not enabled", Edition::direct, false, AgentKind::claude, {}},
        {"app-store edition", Edition::appStore, true, AgentKind::claude, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h(AppHarness::Options{.edition = c.edition});
        h.helper().state =
            c.helperEnabled ? HelperLink::Status::enabled() : HelperLink::Status::notInstalled();
        AppModel &model = h.start();
        model.setNoWakeAgents(c.noWake);
        model.setAgent(true);
        limit(model, c.agent, "s1", "resets in 2 hours", h.now());
        h.advance(4);
        EXPECT_TRUE(h.helper().wakes.empty());
        EXPECT_EQ(model.scheduledWakeAt(), std::nullopt);
    }
}

// A refused wake is forgotten and not logged; 58 s later it is still not asked for again, at 60 s
// the same date is sent a second time and logged once it is accepted.
TEST(AppModelQuotaWake, ARefusedWakeIsAskedForAgainAMinuteLater) {
    AppHarness h;
    AppModel &model = startScheduling(h);
    limit(model, AgentKind::claude, "s1", "resets in 2 hours", h.now());
    const Date wake = h.now() + 7080;
    h.helper().answer = false;
    model.evaluate();
    h.runPending();
    EXPECT_EQ(h.helper().wakes.size(), 1u);
    EXPECT_EQ(model.scheduledWakeAt(), std::nullopt) << "forgotten, so that a later pass sends it again";
    EXPECT_TRUE(wakeLines(model).empty());

    h.helper().answer = true;
    h.advance(58);
    EXPECT_EQ(h.helper().wakes.size(), 1u) << "not every pass";
    h.advance(2);
    EXPECT_EQ(h.helper().wakes, (std::vector<Date>{wake, wake}));
    EXPECT_EQ(model.scheduledWakeAt(), wake);
    EXPECT_EQ(wakeLines(model).size(), 1u);
}

// The refusal of the first request arrives after the second has been sent, and must not clear the
// newer date, start + 10680.
TEST(AppModelQuotaWake, ARefusalAnsweredAfterANewerRequestLeavesThatOneAlone) {
    AppHarness h;
    AppModel &model = startScheduling(h);
    const Date start = h.now();
    limit(model, AgentKind::claude, "s1", "resets in 2 hours", start);
    h.helper().answer = false;
    model.evaluate(); // the refusal is still on its way…
    limit(model, AgentKind::claude, "s1", "resets in 3 hours", start);
    h.helper().answer = true;
    model.evaluate(); // …when a new date is asked for
    h.runPending();
    EXPECT_EQ(model.scheduledWakeAt(), start + 3 * 3600 - 120);
    h.advance(10);
    // Only the two requests were sent; no retry follows.
    EXPECT_EQ(h.helper().wakes.size(), 2u);
}

TEST(AppModelQuotaWake, AWakeNoLongerWantedAfterARefusalIsStillCancelled) {
    // The helper may still hold a wake asked for before the refused one.
    AppHarness h;
    AppModel &model = startScheduling(h);
    // The first wake is accepted and the second refused, which clears the remembered date.
    limit(model, AgentKind::claude, "s1", "resets in 2 hours", h.now());
    h.advance(2);
    limit(model, AgentKind::claude, "s1", "resets in 3 hours", h.now());
    h.helper().answer = false;
    h.advance(2);
    ASSERT_EQ(model.scheduledWakeAt(), std::nullopt);

    model.setAgent(false);
    // Even with no date remembered, turning Agent mode off sends one cancel, and no more after
    // that.
    EXPECT_EQ(h.journal().count("helper.cancelScheduledWake"), 1);
    h.advance(10);
    EXPECT_EQ(h.journal().count("helper.cancelScheduledWake"), 1);
}

// Going to sleep logs a line at once, with a different reason while Manual keeps the system awake
// and a fresh battery reading; waking logs a line and runs one extra pass.
TEST(AppModelSleepObservers, SleepAndWakeAreLoggedAndWakingRunsAPass) {
    AppHarness h;
    AppModel &model = h.start();
    const auto reasons = [&] {
        std::vector<std::string> lines;
        for (const ActivityEntry &entry : model.logEntries()) {
            if (entry.kind == ActivityEntry::Kind::macSlept || entry.kind == ActivityEntry::Kind::macWoke) {
                lines.push_back(entry.reason);
            }
        }
        return lines;
    };

    h.willSleepHandler()();
    EXPECT_EQ(reasons(), std::vector<std::string>{"Normal sleep"}) << "written inside the call";
    model.startManual(3600);
    h.power().state.batteryPercent = 55;
    h.willSleepHandler()();
    EXPECT_EQ(reasons().back(), "The system slept while Pelimor was keeping it awake");
    EXPECT_EQ(model.logEntries().back().battery, 55) << "a fresh power reading";

    const int passes = h.passes();
    h.didWakeHandler()();
    EXPECT_EQ(reasons().back(), "The system woke");
    EXPECT_EQ(h.passes(), passes + 1);
}

// The deadline is the question's time plus the waiting grace. A later wait override extends it, an
// earlier one does not shorten it, and ignoring the session removes it.
TEST(AppModelWaitingNote, DeadlineAndQuestionOfAWaitingSession) {
    AppHarness h;
    AppModel &model = h.start();
    const Date asked = h.now();
    model.tracker().apply(HookSignal{.agent = AgentKind::claude,
                                     .sessionID = "s1",
                                     .kind = HookSignal::Kind::needsInput,
                                     .message = "May I run the migration?",
                                     .receivedAt = asked});
    const std::string key = sessionKey(AgentKind::claude, "s1");
    AgentOverviewRow row;
    row.sessionKey = key;
    const Date graceEnd = asked + model.settings().waitingOnUserGrace;

    EXPECT_EQ(model.waitingDeadline(row), graceEnd);
    EXPECT_EQ(model.question(row), "May I run the migration?");
    model.overrides().waitUntil[key] = graceEnd + 3600;
    EXPECT_EQ(model.waitingDeadline(row), graceEnd + 3600) << "asked to wait one more hour";
    model.overrides().waitUntil[key] = graceEnd - 60;
    EXPECT_EQ(model.waitingDeadline(row), graceEnd);
    model.overrides().ignored.insert(key);
    EXPECT_EQ(model.waitingDeadline(row), std::nullopt) << "asked to stop waiting";

    AgentOverviewRow other;
    // A row with no session key, or with the key of an unknown session, has no deadline or
    // question.
    EXPECT_EQ(model.waitingDeadline(other), std::nullopt);
    EXPECT_EQ(model.question(other), std::nullopt);
    other.sessionKey = sessionKey(AgentKind::claude, "gone");
    EXPECT_EQ(model.question(other), std::nullopt);
}
