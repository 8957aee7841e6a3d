#include "tests/app/support/AppHarness.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;

TEST(AppModelGlyph, FollowsTheModesThePausesAndAWaitingAgent) {
    using Kind = PolicyDecision::Reason::Kind;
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
    const auto hot = [](AppHarness &h) { h.power().state.thermal = ThermalLevel::critical; };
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
        AppHarness h;
        c.setUp(h);
        AppModel &model = h.start();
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

    model.setAgent(true);
    EXPECT_EQ(glyphChanges.count(), 1);
    h.advance(10);
    EXPECT_EQ(glyphChanges.count(), 1) << "passes that change nothing announce nothing";

    const MenuBarGlyph open = model.menuBarGlyph();
    model.setHeldGlyph(open);
    model.setHeldGlyph(open);
    EXPECT_EQ(heldChanges.count(), 1);
    model.startManual(600);
    EXPECT_EQ(model.heldGlyph(), open) << "the controller never moves the held glyph";
    EXPECT_NE(model.menuBarGlyph(), open);
    model.setHeldGlyph(std::nullopt);
    EXPECT_EQ(heldChanges.count(), 2);
}
