/*
 * Tests the model's reaction to the lid using fakes. It covers closing edges that chime, log and
 * send the built-in screen off, the delayed runs that turn external displays off and back on with
 * their retries and logged outcomes, and the summary built over one closure. Each test sets fake
 * power, display and settings state and starts the model through the harness, usually keeping the
 * computer awake with Manual mode. It then flips the lid through the model's clamshell handler and
 * advances the fake clock so passes run. Expectations read the lid entries of the activity log,
 * the chime's play count and the paths of the display commands that were run.
 */
#include "tests/app/support/AppHarness.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

// Paths recorded by the fake display-command runner. Counting them in paths tells how many off and
// on commands were run.
const std::string sleepCommand = "/usr/bin/display-off";
const std::string wakeCommand = "/usr/bin/display-on";

/// Manual mode without limit; with `lidMode`, the helper is enabled so lid-closed mode is on too.
AppModel &startKeepingAwake(AppHarness &h, bool lidMode = true) {
    if (lidMode) {
        h.helper().state = HelperLink::Status::enabled();
    }
    AppModel &model = h.start();
    model.startManual(0);
    return model;
}

/// The lid watcher reports a change; its pass runs on the main queue.
void setLid(AppHarness &h, bool closed) {
    h.power().state.lidClosed = closed;
    // The model's registered handler is called directly, as the lid watcher would call it. Without
    // runPending the queued pass and its log lines would not exist yet.
    h.clamshellHandler()();
    h.runPending();
}

/// The texts of the lid's activity-log entries, oldest first.
std::vector<std::string> lidLines(const AppModel &model) {
    std::vector<std::string> lines;
    for (const ActivityEntry &entry : model.logEntries()) {
        // Only closing-edge and summary entries are collected; other kinds, such as mode changes,
        // are skipped.
        if (entry.kind == ActivityEntry::Kind::lidClosed || entry.kind == ActivityEntry::Kind::lidSummary) {
            lines.push_back(entry.reason);
        }
    }
    return lines;
}

// Number of exact matches, returned as long because std::count returns the iterator's difference
// type.
long count(const std::vector<std::string> &list, const std::string &item) {
    return std::count(list.begin(), list.end(), item);
}

} // namespace

TEST(AppModelLid, ClosingEdgeChimesLogsAndTurnsTheScreenOffOnlyInLidClosedModeWithoutAnExternalDisplay) {
    // Each case sets the inputs that decide what the closing edge does, and lists the expected log
    // line, chime plays and built-in screen-off commands.
    struct Case {
        const char *name;
        bool lidMode;   // the helper is enabled, so the decision turns lid sleep off
        bool keepAwake; // Manual mode is on
        bool chime;
        bool screenOff; // "screenOffOnLidClose"
        bool external;  // an external display is connected
        const char *line;
        int chimes;
        int screenOffs;
    };
    const std::vector<Case> cases = {
        {"lid-closed mode, chime on", true, true, true, true, false,
         "Lid closed, staying awake (played the sound)", 1, 1},
        {"lid-closed mode, chime off", true, true, false, true, false, "Lid closed, staying awake", 0, 1},
        {"lid-closed mode, screen setting off", true, true, true, false, false,
         "Lid closed, staying awake (played the sound)", 1, 0},
        {"lid-closed mode, external display", true, true, true, true, true,
         "Lid closed, staying awake (played the sound)", 1, 0},
        {"nothing keeping awake", true, false, true, true, false,
         "Lid closed with nothing keeping the computer awake, sleeping as normal", 0, 0},
        {"awake but no lid-closed mode", false, true, true, true, false,
         "Lid closed with nothing keeping the computer awake, sleeping as normal", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh harness for each case, so plays and commands start from zero.
        AppHarness h;
        h.settings().setBool("lidClosedChime", c.chime);
        h.settings().setBool("screenOffOnLidClose", c.screenOff);
        h.displayAndInput().externalConnected = c.external;
        if (c.lidMode) {
            h.helper().state = HelperLink::Status::enabled();
        }
        AppModel &model = h.start();
        if (c.keepAwake) {
            model.startManual(0);
        }
        // Lid-closed mode needs both the enabled helper and keeping awake. The case with keeping
        // awake but no helper logs the normal-sleep line.
        ASSERT_EQ(model.decision().disableLidSleep, c.lidMode && c.keepAwake);

        setLid(h, true);
        EXPECT_EQ(lidLines(model), std::vector<std::string>{c.line});
        EXPECT_EQ(h.chime().plays, c.chimes);
        EXPECT_EQ(count(h.displayCommands().paths, sleepCommand), c.screenOffs);

        // Later passes with the lid still closed repeat none of it.
        h.advance(2.5);
        EXPECT_EQ(lidLines(model).size(), 1u);
        EXPECT_EQ(h.chime().plays, c.chimes);
        EXPECT_EQ(count(h.displayCommands().paths, sleepCommand), c.screenOffs);
    }
}

TEST(AppModelLid, AChimeThatCouldNotStartIsNotClaimedInTheLog) {
    // A chime whose sound server is missing answers false.
    class SilentChime final : public platform::Chime {
    public:
        bool play() override { return false; }
    };
    AppHarness h;
    // Replaces the harness chime with one whose play() fails. The closing line must then drop the
    // played-sound suffix.
    h.services().chime = std::make_shared<SilentChime>();
    AppModel &model = startKeepingAwake(h);
    setLid(h, true);
    EXPECT_EQ(lidLines(model), std::vector<std::string>{"Lid closed, staying awake"});
}

TEST(AppModelLid, ExternalDisplaysGoOffAfterTheDelayLoggedOncePerClosureAndComeBackWhenTheLidOpens) {
    AppHarness h;
    h.settings().setBool("externalOffOnLidClose", true);
    h.displayAndInput().externalConnected = true;
    h.displayAndInput().externalAsleep = false;
    // An hour of idle time means no input since the lid closed. In the next test, 1 s of idle time
    // counts as input and stops the run.
    h.displayAndInput().idleSeconds = 3600;
    AppModel &model = startKeepingAwake(h);

    setLid(h, true);
    EXPECT_TRUE(h.displayCommands().paths.empty()) << "no built-in screen-off with an external display";

    h.advance(2.9);
    EXPECT_TRUE(h.displayCommands().paths.empty()) << "the run waits 3 s after the lid closed";
    // The command works: the displays are asleep from now on, and the run confirms it twice.
    h.displayAndInput().externalAsleep = true;
    // After 20 s there is exactly one off command and one log line. Once the display is confirmed
    // asleep, the run sends no further commands.
    h.advance(20);
    EXPECT_EQ(count(h.displayCommands().paths, sleepCommand), 1);
    EXPECT_EQ(count(lidLines(model), "Turned the external display off, the computer stays awake"), 1);

    // The lid opens; the displays wake at the first command.
    h.displayAndInput().externalAsleep = false;
    // Opening the lid starts the wake run. 5 s is enough for its first command and for the display
    // to report awake.
    setLid(h, false);
    h.advance(5);
    EXPECT_EQ(count(h.displayCommands().paths, wakeCommand), 1);
    EXPECT_EQ(count(lidLines(model), "Lid opened, turned the external display back on"), 1);

    // A second closure logs its own line again.
    h.displayAndInput().externalAsleep = true;
    setLid(h, true);
    h.advance(20);
    EXPECT_EQ(count(lidLines(model), "Turned the external display off, the computer stays awake"), 2);
}

TEST(AppModelLid, WithTheSettingOffNoExternalDisplayRunStarts) {
    AppHarness h;
    h.displayAndInput().externalConnected = true;
    h.displayAndInput().externalAsleep = false;
    h.displayAndInput().idleSeconds = 3600;
    AppModel &model = startKeepingAwake(h);

    // Same display state as above, but externalOffOnLidClose stays at its default. 30 s passes the
    // 3 s delay, yet no command runs and only the closing line is logged.
    setLid(h, true);
    h.advance(30);
    EXPECT_TRUE(h.displayCommands().paths.empty());
    EXPECT_EQ(lidLines(model), std::vector<std::string>{"Lid closed, staying awake (played the sound)"});
}

TEST(AppModelLid, InputAfterTheLidClosedOrAnEndedKeepAwakeLeavesTheExternalDisplaysOn) {
    struct Case {
        const char *name;
        double idleSeconds;
        bool stopManual; // the computer no longer stays awake by the time the run would start
    };
    for (const Case &c :
         {Case{"a key pressed after closing", 1, false}, Case{"keep-awake ended", 3600, true}}) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        h.settings().setBool("externalOffOnLidClose", true);
        h.displayAndInput().externalConnected = true;
        h.displayAndInput().externalAsleep = false;
        // An idle time of 1 s is shorter than the time since the lid closed, which counts as input
        // after the closure.
        h.displayAndInput().idleSeconds = c.idleSeconds;
        AppModel &model = startKeepingAwake(h);
        setLid(h, true);
        if (c.stopManual) {
            // Stopping right after the edge means nothing keeps the computer awake when the 3 s
            // delay ends.
            model.stopManual(false);
        }
        h.advance(60);
        EXPECT_EQ(count(h.displayCommands().paths, sleepCommand), 0);
    }
}

TEST(AppModelLid, DisplayRunsThatGiveUpSayWhyWithTheCommandsExitStatus) {
    struct Case {
        const char *name;
        std::optional<std::int32_t> status;
        const char *sleepSuffix;
        const char *wakeSuffix;
    };
    // The fake command returns the given exit status, or cannot start when the status is nullopt.
    // A zero status adds nothing to the message, while a nonzero status or a failed start is named
    // in parentheses.
    const std::vector<Case> cases = {
        {"exit status 1", 1, " tries over a minute (display-off exit status 1)",
         " tries (display-on exit status 1)"},
        {"exit status 0", 0, " tries over a minute", " tries"},
        {"would not start", std::nullopt, " tries over a minute (display-off would not start)",
         " tries (display-on would not start)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        h.settings().setBool("externalOffOnLidClose", true);
        h.displayAndInput().externalConnected = true;
        h.displayAndInput().externalAsleep = false; // never goes off...
        h.displayAndInput().idleSeconds = 3600;
        h.displayCommands().status = c.status;
        AppModel &model = startKeepingAwake(h);
        setLid(h, true);
        // 120 s is past the off run's minute of tries, so it has given up and logged why.
        h.advance(120);
        h.displayAndInput().externalAsleep = true; // ...and then never comes back
        setLid(h, false);
        // 60 s after opening, the wake run has also given up, because the display never reports
        // awake.
        h.advance(60);

        const std::vector<std::string> lines = lidLines(model);
        // The three lines are the closing edge, the off run's give-up and the wake run's give-up.
        ASSERT_EQ(lines.size(), 3u);
        const std::string sleepPrefix = "Could not turn the external display off: still on after ";
        const std::string wakePrefix = "Lid opened, but the external display stayed off after ";
        EXPECT_EQ(lines[1].rfind(sleepPrefix, 0), 0u) << lines[1];
        EXPECT_TRUE(lines[1].ends_with(c.sleepSuffix)) << lines[1];
        // The number of tries follows the prefix; std::stoi stops at the first character that is
        // not a digit.
        EXPECT_GT(std::stoi(lines[1].substr(sleepPrefix.size())), 1) << "it retried";
        EXPECT_EQ(lines[2].rfind(wakePrefix, 0), 0u) << lines[2];
        EXPECT_TRUE(lines[2].ends_with(c.wakeSuffix)) << lines[2];
    }
}

TEST(AppModelLid, TheSummaryCountsOnlyAwakePassesAtMostHalfAMinuteEachAndComesOnTheOpeningEdge) {
    AppHarness h;
    h.power().state.onAC = false;
    h.power().state.batteryPercent = 90;
    AppModel &model = startKeepingAwake(h);
    const Date closedAt = h.now();
    setLid(h, true);

    // The expected 130 awake seconds are made up as follows: 100 from these passes, none from the
    // 60 s without Manual mode, and 30 from the 400 s gap.
    h.advance(100); // awake: 100 s
    // Thermal level raised while the lid is closed; the summary keeps the highest level seen.
    h.power().state.thermal = ThermalLevel::fair;
    model.stopManual(false); // not awake: counts nothing
    h.advance(60);
    model.startManual(0);
    h.power().state.batteryPercent = 70;
    h.clock().setWall(h.now() + 400); // the computer slept between two passes...
    h.clamshellHandler()();           // ...and the next pass credits at most 30 s of that gap
    h.runPending();
    EXPECT_FALSE(model.lidSummary().has_value()) << "nothing while the lid is closed";

    // The opening edge builds the summary and appends its log line as the newest entry.
    setLid(h, false);
    ASSERT_TRUE(model.lidSummary().has_value());
    const LidSummary &summary = *model.lidSummary();
    EXPECT_EQ(summary.closedAt, closedAt);
    EXPECT_EQ(summary.openedAt, h.now());
    EXPECT_NEAR(summary.awakeSeconds, 130, 0.001);
    EXPECT_EQ(summary.batteryStart, 90);
    EXPECT_EQ(summary.batteryEnd, 70);
    EXPECT_EQ(summary.peakThermal, ThermalLevel::fair);
    ASSERT_FALSE(model.logEntries().empty());
    EXPECT_EQ(model.logEntries().back().kind, ActivityEntry::Kind::lidSummary);
    EXPECT_EQ(model.logEntries().back().reason, summary.logLine());

    // The tracker went with the opening: passes with the lid open build nothing more.
    const std::size_t entries = model.logEntries().size();
    h.advance(10);
    EXPECT_EQ(model.logEntries().size(), entries);
}

TEST(AppModelLid, AShortClosureGivesNoSummaryAndLeavesThePreviousOne) {
    AppHarness h;
    AppModel &model = startKeepingAwake(h);
    setLid(h, true);
    // A 600 s closure is long enough to give a summary; the 120 s closure below gives none and
    // keeps this one.
    h.advance(600);
    setLid(h, false);
    ASSERT_TRUE(model.lidSummary().has_value());
    const LidSummary first = *model.lidSummary();

    setLid(h, true);
    h.advance(120);
    setLid(h, false);
    EXPECT_EQ(model.lidSummary(), first);
    // The second closure's closing line stays the newest lid line, since no summary line followed
    // it.
    EXPECT_EQ(lidLines(model).back(), "Lid closed, staying awake (played the sound)");
}

TEST(AppModelLid, AComputerStartedWithItsLidClosedSeesNoClosingEdgeUntilTheLidOpensAndClosesAgain) {
    AppHarness h;
    // The lid is already closed before start, so the first pass sees no change and there is no
    // closing edge.
    h.power().state.lidClosed = true;
    AppModel &model = startKeepingAwake(h);
    h.advance(600);
    EXPECT_TRUE(lidLines(model).empty());
    EXPECT_EQ(h.chime().plays, 0);
    EXPECT_TRUE(h.displayCommands().paths.empty());

    // This opening edge has no tracker behind it, so no summary is built.
    setLid(h, false);
    EXPECT_FALSE(model.lidSummary().has_value()) << "no tracker ran";

    setLid(h, true);
    EXPECT_EQ(lidLines(model), std::vector<std::string>{"Lid closed, staying awake (played the sound)"});
    EXPECT_EQ(h.chime().plays, 1);
}

TEST(AppModelLid, TheAppStoreEditionOnlyLogsTheClosingEdge) {
    AppHarness h(AppHarness::Options{.edition = Edition::appStore});
    // The external-display setting and state match the successful runs above, so the missing
    // commands and summary come from the edition alone.
    h.settings().setBool("externalOffOnLidClose", true);
    h.displayAndInput().externalConnected = true;
    h.displayAndInput().externalAsleep = false;
    h.displayAndInput().idleSeconds = 3600;
    AppModel &model = startKeepingAwake(h);

    setLid(h, true);
    h.advance(600);
    setLid(h, false);
    h.advance(60);

    // No lid-closed mode in this edition, so the line says the computer sleeps as normal.
    EXPECT_EQ(lidLines(model), std::vector<std::string>{
                                   "Lid closed with nothing keeping the computer awake, sleeping as normal"});
    EXPECT_TRUE(h.displayCommands().paths.empty());
    EXPECT_FALSE(model.lidSummary().has_value());
}
