// The panel's header: its words for each reason of the decision, the battery and lid parts kept
// unbroken, the awake-for time from the controller's clock, and the wash, line and space of the
// panel and card forms.

#include "PelimorUI/kit/MenuHeader.h"

#include "PelimorCore/ManualLimit.h"
#include "PelimorUI/kit/ThemedText.h"
#include "tests/views/PanelTestSupport.h"

#include <QCoreApplication>
#include <QLayout>
#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

using Kind = PolicyDecision::Reason::Kind;
// A no-break space, used inside each status part, so a line break can never split "lid open" or
// "80% on power".
const QString nbsp = QString(QChar(0x00A0));
// Joins status parts. The no-break space keeps the dot on the line of the part before it, so the
// ordinary space after the dot is the only place within the separator where a line can break.
const QString sep = QStringLiteral("\u00A0\u00B7 ");

// Builds the expected status when a battery percent and an open lid are reported: the first part,
// the battery, then "lid open", always in that order. For example, after("Manual", battery80)
// gives "Manual · 80% on power · lid open", with no-break spaces inside each part.
QString after(const QString &first, const QString &battery) {
    return first + sep + battery + sep + QStringLiteral("lid") + nbsp + QStringLiteral("open");
}

} // namespace

// Each case runs in its own harness, so no setting, fake reading or session carries over from one
// case to the next.
TEST(MenuHeader, TitleAndStatusSayWhatTheDecisionIsAndWhy) {
    struct Case {
        const char *name;
        Kind reason;
        std::function<void(AppHarness &)> before; // the fakes before start-up
        std::function<void(AppHarness &)> act;    // the controller after it
        QString title;
        QString status;
    };
    // Cases that leave the power fake alone expect this part, so the harness starts at 80% on AC
    // power.
    const QString battery80 =
        QStringLiteral("80%") + nbsp + QStringLiteral("on") + nbsp + QStringLiteral("power");
    const QString battery12 = QStringLiteral("12%") + nbsp + QStringLiteral("battery");
    // This runs before start-up, so the model starts with agent mode on.
    const auto agentOn = [](AppHarness &h) { h.settings().setBool("agentOn", true); };
    const auto nothing = [](AppHarness &) {};
    const Case cases[] = {
        {"off", Kind::off, nothing, nothing, "Sleeping normally",
         "Turn on a mode to keep your computer awake"},
        {"manual", Kind::manual, nothing, [](AppHarness &h) { h.model().startManual(3600); }, "Awake",
         after("Manual", battery80)},
        {"manual with agent mode", Kind::manual, agentOn, [](AppHarness &h) { h.model().startManual(3600); },
         "Awake", after("Manual + Agent", battery80)},
        {"battery floor under agent mode", Kind::batteryFloor,
         [](AppHarness &h) {
             // Agent mode stays on here, so the status still names "Agent" as the mode while the
             // title gives the battery reason.
             h.settings().setBool("agentOn", true);
             h.power().state = {.onAC = false, .batteryPercent = 12};
         },
         [](AppHarness &h) { report(h, AgentKind::claude, "c1", HookSignal::Kind::promptSubmitted); },
         "Paused to protect the battery", after("Agent", battery12)},
        {"temperature cut-off under manual mode", Kind::thermal,
         [](AppHarness &h) { h.power().state.thermal = ThermalLevel::critical; },
         [](AppHarness &h) { h.model().startManual(3600); }, "Paused: computer is running hot",
         after("Manual", battery80)},
        {"unplugged", Kind::unplugged,
         [](AppHarness &h) {
             // Only 50% is set here. The expected battery part is therefore built inline rather
             // than taken from battery80 or battery12.
             h.settings().setBool("onlyWhenPluggedIn", true);
             h.power().state = {.onAC = false, .batteryPercent = 50};
         },
         [](AppHarness &h) { h.model().startManual(3600); }, "Paused until you plug in",
         after("Set to keep awake only on power", QStringLiteral("50%") + nbsp + QStringLiteral("battery"))},
        {"low power mode", Kind::lowPowerMode, [](AppHarness &h) { h.power().state.lowPowerMode = true; },
         [](AppHarness &h) { h.model().startManual(3600); }, "Paused: power saver",
         after("Leave power saver to resume", battery80)},
        {"one agent working", Kind::agentWorking, agentOn,
         [](AppHarness &h) { report(h, AgentKind::claude, "c1", HookSignal::Kind::promptSubmitted); },
         "Awake", after("Claude Code working", battery80)},
        {"two agents working", Kind::agentWorking, agentOn,
         [](AppHarness &h) {
             report(h, AgentKind::claude, "c1", HookSignal::Kind::promptSubmitted);
             report(h, AgentKind::codex, "x1", HookSignal::Kind::promptSubmitted);
         },
         "Awake", after("2 agents working", battery80)},
        {"an agent waiting on the user", Kind::waitingOnUser, agentOn,
         [](AppHarness &h) { report(h, AgentKind::codex, "x1", HookSignal::Kind::needsInput); }, "Awake",
         after("Codex needs you", battery80)},
        {"a stalled agent", Kind::stalledGrace, agentOn,
         [](AppHarness &h) {
             report(h, AgentKind::claude, "c1", HookSignal::Kind::promptSubmitted);
             // With no further event, the clock is moved 10 s past the tracker's stall threshold,
             // so the working session counts as stalled.
             h.advance(AppModel::trackerConfig().stallAfter + 10);
         },
         "Awake", after("An agent looks stalled", battery80)},
        {"agents just finished", Kind::justFinished, agentOn,
         [](AppHarness &h) {
             report(h, AgentKind::claude, "c1", HookSignal::Kind::promptSubmitted);
             report(h, AgentKind::claude, "c1", HookSignal::Kind::turnStopped);
             // The turn has stopped, and the clock is moved past the late-event window, so the
             // reason is justFinished rather than agentWorking.
             h.advance(AppModel::trackerConfig().lateEventWindow + 2);
         },
         "Awake", after("Agents finished · brief cool-down", battery80)},
        {"agent mode without a connected agent", Kind::noAgentsWorking, agentOn, nothing, "Almost ready",
         "Connect your agents so Pelimor can see them"},
    };
    for (const Case &c : cases) {
        // Names the failing case in the output, since every case shares one test.
        SCOPED_TRACE(c.name);
        AppHarness h;
        c.before(h);
        AppModel &model = h.start();
        c.act(h);
        // ASSERT ends the whole test on a wrong reason, so later cases are skipped. rawValue
        // prints the kind that was actually reached.
        ASSERT_EQ(model.decision().reason.kind, c.reason) << rawValue(model.decision().reason.kind);
        // The header is built after the model has settled. The false argument selects the panel
        // form, as opposed to the card form.
        MenuHeader header(model, false);
        EXPECT_EQ(header.shownTitle(), c.title);
        EXPECT_EQ(header.shownStatus(), c.status);
    }
}

TEST(MenuHeader, WordsThatDependOnConnectedAgentsAndMissingReadings) {
    AppHarness h;
    h.settings().setBool("agentOn", true);
    // There is no battery percent and the lid is closed. This checks how the status is worded when
    // a reading is missing.
    h.power().state = {.onAC = true, .batteryPercent = std::nullopt, .lidClosed = true};
    // Prepared before start-up so that connecting Claude leaves exactly one connected agent, which
    // the assertion below checks.
    h.installHookTool();
    h.writeHomeFile(".claude/settings.json", "{}");
    AppModel &model = h.start();
    model.connect(AgentKind::claude);
    ASSERT_EQ(model.connectedCount(), 1);
    MenuHeader header(model, false);
    EXPECT_EQ(header.shownTitle(), "Watching your agents");
    // While nothing is working, the status is a single sentence with no battery or lid part, even
    // though the lid is closed.
    EXPECT_EQ(header.shownStatus(), "Computer sleeps until one starts") << "no battery or lid part";

    // The same header object is checked again after a hook event, so it must follow the model live
    // rather than only at construction.
    report(h, AgentKind::claude, "c1", HookSignal::Kind::promptSubmitted);
    EXPECT_EQ(header.shownStatus(), QStringLiteral("Claude Code working") + sep + "lid" + nbsp + "closed")
        << "without a battery percent the line is the first part and the lid";
}

TEST(MenuHeader, AwakeForCountsWholeMinutesThenHoursAndTicksEveryThirtySeconds) {
    // Minutes are rounded down: 3599 s shows "59 min". From 3600 s the format switches to hours
    // and minutes, so 3900 s gives 1 h and 300 s, shown as "1h 5m".
    EXPECT_EQ(MenuHeader::awakeFor(0), "0 min");
    EXPECT_EQ(MenuHeader::awakeFor(59 * 60 + 59), "59 min");
    EXPECT_EQ(MenuHeader::awakeFor(3600), "1h 0m");
    EXPECT_EQ(MenuHeader::awakeFor(3900), "1h 5m");

    AppHarness h;
    AppModel &model = h.start();
    MenuHeader header(model, false);
    // While the model has no awake-since time, the header shows an empty string rather than "0
    // min".
    EXPECT_EQ(header.shownAwakeFor(), "") << "asleep: no time";
    model.startManual(0);
    ASSERT_TRUE(model.awakeSince());
    EXPECT_EQ(header.shownAwakeFor(), "0 min");
    // Passes run every 2 s without touching the header; only its own 30 s tick moves the time.
    h.advance(59);
    EXPECT_EQ(header.shownAwakeFor(), "0 min");
    // The header's tick at 30 s still computes 0 min. Only its tick at 60 s moves the time to "1
    // min".
    h.advance(1);
    EXPECT_EQ(header.shownAwakeFor(), "1 min");
    // Stopping clears the time at once, without waiting for the next 30 s tick.
    model.stopManual(false);
    EXPECT_EQ(header.shownAwakeFor(), "");
}

TEST(MenuHeader, AnAwakePanelHeaderHasItsLineAndSpaceAndTheCardFormNeither) {
    AppHarness h;
    AppModel &model = h.start();
    MenuHeader panel(model, false);
    MenuHeader card(model, true);
    // Both forms are measured at the same width of 340, so any difference comes from the awake
    // decoration alone.
    EXPECT_EQ(panel.heightForWidth(340), card.heightForWidth(340)) << "asleep: plain in both";
    model.startManual(0);
    EXPECT_EQ(panel.heightForWidth(340), card.heightForWidth(340) + 1 + 12)
        << "the line and 12 below the wash";
    // Writes pictures of both forms for a person to compare by eye.
    renderPanelPicture(&panel, "header-awake");
    renderPanelPicture(&card, "header-card-awake");
}

TEST(MenuHeader, ARefusedSleepLockIsSaidInPlaceOfAwake) {
    AppHarness h;
    h.settings().setBool("agentOn", true);
    // The fake refuses the sleep lock, so the decision keeps the computer awake but the lock is
    // never held.
    h.assertions().grant = false;
    AppModel &model = h.start();
    MenuHeader panel(model, false);
    MenuHeader card(model, true);
    report(h, AgentKind::claude, "c1", HookSignal::Kind::promptSubmitted);
    ASSERT_TRUE(model.decision().keepAwake);
    const QString battery80 =
        QStringLiteral("80%") + nbsp + QStringLiteral("on") + nbsp + QStringLiteral("power");
    for (MenuHeader *header : {&panel, &card}) {
        EXPECT_EQ(header->shownTitle(), "Not kept awake");
        EXPECT_EQ(header->shownStatus(), after("The system refused the sleep lock", battery80));
        EXPECT_EQ(header->shownAwakeFor(), "");
    }
    // With no lock held, the panel shows no awake wash, so it is as tall as the card.
    EXPECT_EQ(panel.heightForWidth(340), card.heightForWidth(340)) << "no awake wash";

    // Once the lock is granted, a single 2 s pass is enough for the existing header to switch to
    // the awake words and start its time.
    h.assertions().grant = true;
    h.advance(2);
    EXPECT_EQ(panel.shownTitle(), "Awake");
    EXPECT_EQ(panel.shownStatus(), after("Claude Code working", battery80));
    EXPECT_EQ(panel.shownAwakeFor(), "0 min");
}

TEST(MenuHeader, ANarrowHeaderWrapsItsTitleAndLeavesOutWholeStatusPartsNeverASeparator) {
    AppHarness h;
    h.settings().setBool("agentOn", true);
    // A critical temperature under manual mode makes thermal the reason. The status then has three
    // parts to drop from at narrow widths.
    h.power().state = {.onAC = true, .batteryPercent = 84, .thermal = ThermalLevel::critical};
    AppModel &model = h.start();
    model.startManual(3600);
    ASSERT_EQ(model.decision().reason.kind, Kind::thermal);
    MenuHeader header(model, false);
    for (const int width : {340, 240, 200}) {
        SCOPED_TRACE(width);
        // Sized to its own height for the width, so the wrapped title has all the room it asks
        // for.
        header.resize(width, header.heightForWidth(width));
        // Posted layout requests are flushed and the layout is activated, so drawnStatus reflects
        // this width rather than the previous one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        header.layout()->activate();
        const QString drawn = header.drawnStatus();
        EXPECT_TRUE(header.shownStatus().startsWith(drawn)) << "whole leading parts only";
        // Trimming first means a separator dropped together with its trailing space is still
        // caught.
        EXPECT_FALSE(drawn.trimmed().endsWith(QChar(0x00B7))) << drawn.toStdString();
        // No label may elide, so the title must wrap rather than be cut short.
        for (ThemedText *label : header.findChildren<ThemedText *>()) {
            EXPECT_FALSE(label->losesText()) << label->text().toStdString();
        }
    }
    EXPECT_EQ(header.shownTitle(), "Paused: computer is running hot") << "the title itself is unchanged";
}
