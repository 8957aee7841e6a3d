/*
 * Tests Manual mode through the harness. It covers starting, extending and stopping a period, and
 * clock ends resolved in the user's time zone. It also covers moving a clock end, ending exactly
 * on a timer pass, surviving a relaunch, and which preset or clock choice the model reports as
 * selected. Each test starts the model on the fake clock and settings and acts through the Manual
 * methods. It then checks manualUntil, manualStartedAt, the policy decision, modeChanged log
 * entries, settings saves and the pass count.
 */
#include "PelimorCore/ManualLimit.h"
#include "tests/app/support/AppHarness.h"

#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

using Reason = PolicyDecision::Reason;

// Seconds for a UTC wall time: the day number from daysFromCivil times 86400, plus the time of
// day. For example, day 1 at 01:30 gives 86400 + 3600 + 1800 = 91800.
Date utc(int year, unsigned month, unsigned day, int hour, int minute) {
    return Date{static_cast<double>(daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60)};
}

} // namespace

// Berlin: summer time begins on 29 March 2026 (02:00 CET becomes 03:00 CEST) and ends on
// 25 October 2026 (03:00 CEST becomes 02:00 CET).
TEST(AppModelManual, ClockTimesFollowTheCalendarOfTheUsersZone) {
    // Each step is a function of the harness because h.local converts wall times in the harness's
    // zone. start sets the clock, act starts the period and may pick an end, and end is the
    // expected manualUntil.
    struct Case {
        const char *name;
        std::function<Date(const AppHarness &)> start;
        std::function<void(AppHarness &, AppModel &)> act;
        std::function<Date(const AppHarness &)> end;
    };
    // Until-clock ends on a full hour but skips one only 20 minutes off: 14:40 ends at 16:00
    // rather than 15:00, while 14:10 ends at 15:00.
    const auto untilClock = [](AppHarness &, AppModel &m) { m.startManualUntilClock(); };
    const auto pick = [](int hour, int minute, bool tomorrow) {
        // The day passed to setManualEnd differs from every expected day, so only its time of day
        // and the tomorrow flag decide the end.
        return [=](AppHarness &h, AppModel &m) {
            m.startManualUntilClock();
            m.setManualEnd(h.local(2026, 1, 15, hour, minute), tomorrow);
        };
    };
    // The tomorrow flag adds a day only when the time is still ahead today. A time that has
    // passed, or equals the current minute, goes to the next day either way.
    const Case cases[] = {
        {"until clock at 14:40 ends at 16:00", [](auto &h) { return h.local(2026, 3, 4, 14, 40); },
         untilClock, [](auto &h) { return h.local(2026, 3, 4, 16, 0); }},
        {"until clock at 14:10 ends at 15:00", [](auto &h) { return h.local(2026, 3, 4, 14, 10); },
         untilClock, [](auto &h) { return h.local(2026, 3, 4, 15, 0); }},
        {"until clock at 01:40 on the spring night: 03:00 is only 20 minutes away",
         [](auto &h) { return h.local(2026, 3, 29, 1, 40); }, untilClock,
         [](auto &h) { return h.local(2026, 3, 29, 4, 0); }},
        {"until clock at 02:40 summer time on the autumn night: the repeated 02:00 is 20 minutes away",
         [](auto &) { return utc(2026, 10, 25, 0, 40); }, untilClock,
         [](auto &) { return utc(2026, 10, 25, 2, 0); }},
        {"17:30 tomorrow at 09:00", [](auto &h) { return h.local(2026, 3, 4, 9, 0); }, pick(17, 30, true),
         [](auto &h) { return h.local(2026, 3, 5, 17, 30); }},
        {"17:30 today at 09:00", [](auto &h) { return h.local(2026, 3, 4, 9, 0); }, pick(17, 30, false),
         [](auto &h) { return h.local(2026, 3, 4, 17, 30); }},
        {"08:00 tomorrow at 09:00 has already passed today: no further day",
         [](auto &h) { return h.local(2026, 3, 4, 9, 0); }, pick(8, 0, true),
         [](auto &h) { return h.local(2026, 3, 5, 8, 0); }},
        {"the same minute goes to the next day", [](auto &h) { return h.local(2026, 3, 4, 9, 0); },
         pick(9, 0, false), [](auto &h) { return h.local(2026, 3, 5, 9, 0); }},
        {"17:30 tomorrow across the spring night is 23 hours on",
         [](auto &h) { return h.local(2026, 3, 28, 9, 0); }, pick(17, 30, true),
         [](auto &h) { return h.local(2026, 3, 29, 17, 30); }},
        {"02:30 on the spring night does not exist: the next time that does",
         [](auto &h) { return h.local(2026, 3, 29, 0, 50); }, pick(2, 30, false),
         [](auto &h) { return h.local(2026, 3, 29, 3, 0); }},
        {"02:30 on the autumn night is its first occurrence",
         [](auto &h) { return h.local(2026, 10, 25, 0, 50); }, pick(2, 30, false),
         [](auto &) { return utc(2026, 10, 25, 0, 30); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        h.clock().setWall(c.start(h));
        AppModel &model = h.start();
        // The period starts at the wall time set before start; manualStartedAt must keep it even
        // when an end is picked afterwards.
        const Date started = h.now();
        c.act(h, model);
        EXPECT_EQ(model.manualUntil(), c.end(h)) << iso8601(*model.manualUntil());
        EXPECT_TRUE(model.manualIsClock());
        EXPECT_EQ(model.manualStartedAt(), started);
        EXPECT_EQ(model.decision().reason, Reason::manual(c.end(h)));
    }
}

TEST(AppModelManual, MovingTheEndWorksOnlyForClockPeriodsAndKeepsAMinute) {
    AppHarness h;
    AppModel &model = h.start();

    model.setManualEnd(h.now() + 3600);
    EXPECT_FALSE(model.manualOn()) << "off stays off";

    model.startManual(1800);
    model.setManualEnd(h.now() + 3600);
    EXPECT_EQ(model.manualUntil(), h.now() + 1800) << "a timed period has no clock end to move";

    model.startManualUntilClock();
    const auto entries = h.entries(ActivityEntry::Kind::modeChanged).size();
    const auto saves = h.settings().saves();
    const int passes = h.passes();
    const Date started = *model.manualStartedAt();
    // An end less than a minute away, or already in the past, is raised to now + 60.
    model.setManualEnd(h.now() + 10);
    EXPECT_EQ(model.manualUntil(), h.now() + 60);
    model.setManualEnd(h.now() - 3600);
    EXPECT_EQ(model.manualUntil(), h.now() + 60);
    EXPECT_EQ(model.manualStartedAt(), started);
    EXPECT_EQ(h.entries(ActivityEntry::Kind::modeChanged).size(), entries) << "moving the end is not logged";
    // Each of the two moves saves and runs a pass, even when it only clamps the end.
    EXPECT_EQ(h.settings().saves(), saves + 2);
    EXPECT_EQ(h.passes(), passes + 2);
}

TEST(AppModelManual, StartExtendAndStop) {
    AppHarness h;
    AppModel &model = h.start();

    model.extendManual(900);
    EXPECT_EQ(model.manualUntil(), h.now() + 900) << "extending while off starts a period";
    EXPECT_FALSE(model.manualIsClock());
    ASSERT_EQ(h.entries(ActivityEntry::Kind::modeChanged).size(), 1u);
    EXPECT_EQ(h.entries(ActivityEntry::Kind::modeChanged).back().reason, "Manual mode on: awake for 15 min");

    h.advance(100);
    // Extending adds to the current end, not to now. The end was start + 900, so it becomes start
    // + 1800.
    model.extendManual(900);
    EXPECT_EQ(model.manualUntil(), h.now() - 100 + 1800);
    EXPECT_EQ(model.manualStartedAt(), h.now() - 100);
    EXPECT_EQ(h.entries(ActivityEntry::Kind::modeChanged).size(), 1u) << "extending is not logged";

    model.startManual(ManualLimit::none);
    EXPECT_TRUE(ManualLimit::isUnlimited(model.manualUntil()));
    EXPECT_EQ(model.manualStartedAt(), h.now()) << "starting again starts a new period";
    EXPECT_EQ(h.entries(ActivityEntry::Kind::modeChanged).back().reason, "Manual mode on: no time limit");
    model.extendManual(900);
    EXPECT_EQ(model.manualUntil(), ManualLimit::farFuture) << "no limit stays no limit";
    EXPECT_EQ(model.decision().reason, Reason::manual(ManualLimit::farFuture));
    EXPECT_TRUE(model.decision().keepAwake);

    model.stopManual(false);
    EXPECT_FALSE(model.manualOn());
    EXPECT_EQ(model.manualStartedAt(), std::nullopt);
    EXPECT_EQ(h.entries(ActivityEntry::Kind::modeChanged).back().reason, "Manual mode off");
    EXPECT_EQ(model.decision(), PolicyDecision::off());

    // A second stop while already off must add no log entry, no save and no pass.
    const auto entries = h.entries(ActivityEntry::Kind::modeChanged).size();
    const auto saves = h.settings().saves();
    const int passes = h.passes();
    model.stopManual(false);
    EXPECT_EQ(h.entries(ActivityEntry::Kind::modeChanged).size(), entries);
    EXPECT_EQ(h.settings().saves(), saves);
    EXPECT_EQ(h.passes(), passes) << "stopping while off runs no pass";
}

TEST(AppModelManual, ThePassAtExactlyTheEndStopsItAsTheTimers) {
    AppHarness h;
    AppModel &model = h.start();
    // The 2-second timer fires on even seconds from start-up, so the end falls on a firing.
    model.startManual(60);
    const Date end = *model.manualUntil();

    // At 58 s the period is still on. The firing at 60 s lands exactly on the end, which counts as
    // ended.
    h.advance(58);
    EXPECT_TRUE(model.manualOn());
    EXPECT_EQ(model.decision().reason, Reason::manual(end));

    h.advance(2);
    ASSERT_EQ(h.now(), end);
    EXPECT_FALSE(model.manualOn());
    EXPECT_EQ(h.entries(ActivityEntry::Kind::modeChanged).back().reason, "Manual mode off: timer ended");
    EXPECT_EQ(model.decision(), PolicyDecision::off());
    // Ending also removes the saved manualUntil, so a relaunch does not restore the period.
    EXPECT_FALSE(h.settings().contains("manualUntil"));
}

TEST(AppModelManual, ARunningPeriodSurvivesARelaunchAndEndsOnTime) {
    AppHarness h;
    h.start().startManual(600);
    const Date end = *h.model().manualUntil();
    h.advance(300);
    // Relaunched halfway through: the end is read back from settings, and the remaining 300 s end
    // the period on time.
    AppModel &model = h.restart();
    EXPECT_EQ(model.manualUntil(), end);
    EXPECT_EQ(model.decision().reason, Reason::manual(end));
    h.advance(300);
    EXPECT_FALSE(model.manualOn());
    EXPECT_EQ(h.entries(ActivityEntry::Kind::modeChanged).back().reason, "Manual mode off: timer ended");
}

TEST(AppModelManual, APresetAndAClockPeriodOfTheSameLengthAreNeverBothSelected) {
    // The Manual section's presets (0: no time limit); it marks the ones the controller calls running,
    // and its clock choice while the period is a clock period.
    const TimeInterval presets[] = {ManualLimit::none, 1800, 3600, 7200, 28800};
    for (const TimeInterval length : presets) {
        if (length == ManualLimit::none) {
            continue;
        }
        SCOPED_TRACE(length);
        AppHarness h;
        AppModel &model = h.start();
        // Lists every preset that isPreset reports, plus "clock" for a clock period; exactly one
        // entry is expected at each step.
        const auto selected = [&] {
            std::vector<std::string> picked;
            for (const TimeInterval preset : presets) {
                if (h.model().manual().isPreset(preset)) {
                    picked.push_back(std::to_string(static_cast<int>(preset)));
                }
            }
            if (h.model().manualIsClock()) {
                picked.push_back("clock");
            }
            return picked;
        };
        const std::vector<std::string> clockOnly = {"clock"};
        const std::vector<std::string> presetOnly = {std::to_string(static_cast<int>(length))};

        model.startManualUntilClock();
        // A clock end exactly one preset length after the start must still count as a clock
        // period, not a preset, through a pass and a relaunch.
        model.setManualEnd(*model.manualStartedAt() + length);
        ASSERT_EQ(*model.manualUntil() - *model.manualStartedAt(), length);
        EXPECT_EQ(selected(), clockOnly);
        h.advance(10);
        EXPECT_EQ(selected(), clockOnly) << "after a pass";
        h.restart();
        EXPECT_EQ(selected(), clockOnly) << "after a relaunch";

        // Starting the preset itself selects only that preset.
        h.model().startManual(length);
        EXPECT_EQ(selected(), presetOnly);
        h.model().startManualUntilClock();
        EXPECT_EQ(selected(), clockOnly) << "a clock period after a preset";
    }
}
