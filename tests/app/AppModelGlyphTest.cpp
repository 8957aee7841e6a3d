/*
 * Tests how the app model turns its modes, the power state and the tracked agent sessions into its
 * menu bar glyph (manual, agent, paused and needs-you flags), and how it announces changes to that
 * glyph. Each case builds a fresh harness and sets up power or settings before start. It then
 * drives the model through its tracker, the mode setters and evaluate, and reads back the decision
 * and the glyph. The later tests count menuBarGlyphChanged and heldGlyphChanged signals to pin
 * that each change is announced once and that the held glyph moves only through setHeldGlyph.
 */
#include "tests/app/support/AppHarness.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;

TEST(AppModelGlyph, FollowsTheModesThePausesAndAWaitingAgent) {
    using Kind = PolicyDecision::Reason::Kind;
    // One row per scenario; glyph lists its flags in the order manual, agent, paused, needsYou,
    // and isPaused must agree with its paused flag.
    struct Case {
        const char *name;
        bool manual;
        bool agent;
        std::function<void(AppHarness &)> setUp;
        bool waitingSession;
        Kind reason;
        MenuBarGlyph glyph;
    };
    const auto nothing = [](AppHarness &) {};
    // Reused by rows where the heat must not matter: with only Agent mode on and nothing to do, or
    // with both modes off, a critical thermal level still leaves the glyph unpaused.
    const auto hot = [](AppHarness &h) { h.power().state.thermal = ThermalLevel::critical; };
    // The last row's empty glyph braces give every flag false.
    const Case cases[] = {
        {"both modes, too hot", true, true, hot, false, Kind::thermal, {true, true, true, false}},
        {"both modes, manual reason", true, true, nothing, false, Kind::manual, {true, true, false, false}},
        {"agent mode with nothing to do is never paused",
         false,
         true,
         hot,
         false,
         Kind::noAgentsWorking,
         {false, true, false, false}},
        {"battery floor",
         true,
         false,
         [](AppHarness &h) {
             h.power().state.onAC = false;
             h.power().state.batteryPercent = 5;
         },
         false,
         Kind::batteryFloor,
         {true, false, true, false}},
        {"unplugged",
         true,
         false,
         [](AppHarness &h) {
             h.power().state.onAC = false;
             h.settings().setBool("onlyWhenPluggedIn", true);
         },
         false,
         Kind::unplugged,
         {true, false, true, false}},
        {"low power mode",
         true,
         false,
         [](AppHarness &h) { h.power().state.lowPowerMode = true; },
         false,
         Kind::lowPowerMode,
         {true, false, true, false}},
        {"an agent needs the user",
         false,
         true,
         nothing,
         true,
         Kind::waitingOnUser,
         {false, true, false, true}},
        {"a waiting agent without Agent mode",
         true,
         false,
         nothing,
         true,
         Kind::manual,
         {true, false, false, false}},
        {"everything off", false, false, hot, false, Kind::off, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness per row keeps one row's power state, settings and sessions out of the
        // next.
        AppHarness h;
        // Runs before start so the model sees the arranged power state and settings from its first
        // pass.
        c.setUp(h);
        AppModel &model = h.start();
        // The needs-input signal is applied before the modes are set, so waitingOnUser can show
        // only once Agent mode is on; with Manual mode alone the reason stays manual and needsYou
        // stays false.
        if (c.waitingSession) {
            model.tracker().apply(HookSignal{.agent = AgentKind::claude,
                                             .sessionID = "s1",
                                             .kind = HookSignal::Kind::needsInput,
                                             .receivedAt = h.now()});
        }
        if (c.manual) {
            model.startManual(3600);
        }
        model.setAgent(c.agent);
        // One explicit pass so the decision reflects every input set above before it is read.
        model.evaluate();

        EXPECT_EQ(model.decision().reason.kind, c.reason);
        EXPECT_EQ(model.menuBarGlyph(), c.glyph);
        EXPECT_EQ(model.isPaused(), c.glyph.paused);
        EXPECT_EQ(model.manualOn(), c.manual);
    }
}

TEST(AppModelGlyph, ChangesAreAnnouncedOnceAndTheHeldGlyphIsTheViewsToSet) {
    AppHarness h;
    AppModel &model = h.start();
    QSignalSpy glyphChanges(&model, &AppModel::menuBarGlyphChanged);
    QSignalSpy heldChanges(&model, &AppModel::heldGlyphChanged);

    // Turning Agent mode on changes the glyph once; the ten seconds that follow run passes that
    // must change nothing.
    model.setAgent(true);
    EXPECT_EQ(glyphChanges.count(), 1);
    h.advance(10);
    EXPECT_EQ(glyphChanges.count(), 1) << "passes that change nothing announce nothing";

    const MenuBarGlyph open = model.menuBarGlyph();
    // Setting the same held glyph twice counts one heldGlyphChanged, so repeated sets are not
    // announced again.
    model.setHeldGlyph(open);
    model.setHeldGlyph(open);
    EXPECT_EQ(heldChanges.count(), 1);
    // Starting Manual mode moves the glyph the model computes but leaves the held glyph at the
    // value the view set.
    model.startManual(600);
    EXPECT_EQ(model.heldGlyph(), open) << "the controller never moves the held glyph";
    EXPECT_NE(model.menuBarGlyph(), open);
    // Clearing the held glyph is its second and last announcement.
    model.setHeldGlyph(std::nullopt);
    EXPECT_EQ(heldChanges.count(), 2);
}

TEST(AppModelGlyph, EachInputAnnouncesTheNewGlyphThroughItsOwnChange) {
    // Every case changes one input of the glyph while the others stay put (in particular the
    // decision, whose change would announce the glyph on its own), and reads the glyph only as the
    // announcement hands it over.
    const auto lowBattery = [](AppHarness &h) {
        h.power().state.onAC = false;
        h.power().state.batteryPercent = 5;
    };
    // Applies one hook signal for session s1 and evaluates at once, so the tracker's change
    // reaches the decision within the setup step.
    const auto work = [](AppModel &model, AgentKind agent, HookSignal::Kind kind, Date at) {
        model.tracker().apply(HookSignal{.agent = agent, .sessionID = "s1", .kind = kind, .receivedAt = at});
        model.evaluate();
    };
    struct Case {
        const char *name;
        std::function<void(AppHarness &)> before;
        std::function<void(AppHarness &)> change;
        MenuBarGlyph glyph;
        /// The decision is the input the case changes.
        bool newDecision = false;
    };
    const Case cases[] = {
        {"Manual mode starts while a safety stop holds",
         [&](AppHarness &h) {
             lowBattery(h);
             h.model().setAgent(true);
             work(h.model(), AgentKind::claude, HookSignal::Kind::promptSubmitted, h.now());
         },
         [](AppHarness &h) { h.model().startManual(3600); },
         {.manual = true, .agent = true, .paused = true}},
        {"Manual mode stops while a safety stop holds",
         [&](AppHarness &h) {
             lowBattery(h);
             h.model().setAgent(true);
             work(h.model(), AgentKind::claude, HookSignal::Kind::promptSubmitted, h.now());
             h.model().startManual(3600);
         },
         [](AppHarness &h) { h.model().stopManual(false); },
         {.agent = true, .paused = true}},
        {"Agent mode goes on while a safety stop holds",
         [&](AppHarness &h) {
             lowBattery(h);
             h.model().startManual(3600);
         },
         [](AppHarness &h) { h.model().setAgent(true); },
         {.manual = true, .agent = true, .paused = true}},
        {"a safety stop begins",
         [](AppHarness &h) { h.model().startManual(3600); },
         [](AppHarness &h) {
             h.power().state.thermal = ThermalLevel::critical;
             h.model().evaluate();
         },
         {.manual = true, .paused = true},
         true},
        {"the system drops the keep-awake lock",
         [](AppHarness &h) { h.model().startManual(3600); },
         [](AppHarness &h) {
             // Refusing new grants and dropping the held assertions pauses the glyph while the
             // policy decision stays the same.
             h.assertions().grant = false;
             h.assertions().dropAll();
             h.model().evaluate();
         },
         {.manual = true, .paused = true}},
        {"an agent that never keeps the computer awake needs the user",
         [](AppHarness &h) {
             // Claude is marked as an agent that never keeps the computer awake, so its
             // needs-input signal sets needsYou without pausing.
             h.model().setNoWakeAgents({AgentKind::claude});
             h.model().setAgent(true);
         },
         [&](AppHarness &h) { work(h.model(), AgentKind::claude, HookSignal::Kind::needsInput, h.now()); },
         {.agent = true, .needsYou = true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        AppModel &model = h.start();
        c.before(h);
        // Kept to check, after the change, that only the decision-driven case altered the
        // decision.
        const PolicyDecision decision = model.decision();
        std::vector<MenuBarGlyph> announced;
        // Records the glyph as read inside each announcement, so a stale or doubled announcement
        // shows up in the vector.
        QObject::connect(&model, &AppModel::menuBarGlyphChanged,
                         [&] { announced.push_back(model.menuBarGlyph()); });

        c.change(h);
        ASSERT_EQ(model.decision() != decision, c.newDecision) << "the case changes more than its one input";
        // Exactly one announcement, carrying the final glyph, is expected per input change.
        EXPECT_EQ(announced, std::vector<MenuBarGlyph>{c.glyph});
    }
}
