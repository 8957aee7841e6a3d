/*
 * Checks the sample states that Scenarios builds for previews. It covers the names and order of
 * the menu and window samples, which fields related samples may differ in, and how staged manual
 * states count from the frozen clock. It also covers the sampled lid summary and log, and the
 * store edition's removal of lid content. Two local helpers strip the fields a sample is allowed
 * to vary in, then compare the rest of a State field by field.
 */
#include "PelimorUI/preview/Scenarios.h"

#include "PelimorCore/ManualLimit.h"
#include "PelimorUI/kit/AgentRow.h"
#include "PelimorUI/preview/PreviewRenderer.h"
#include "PelimorUI/preview/PreviewStage.h"
#include "tests/app/support/AppHarness.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <set>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

/// The state without the fields a sample is allowed to differ in, for comparing the rest.
PreviewStage::State without(PreviewStage::State state, bool otherApps, bool demo) {
    // With otherApps set, the other keep-awake apps are dropped. With demo set, the rows,
    // question, decision and awake time are reset, the fields in which the demo samples differ.
    if (otherApps) {
        state.otherKeepAwake.clear();
    }
    if (demo) {
        state.rows.clear();
        state.question.reset();
        state.decision = PolicyDecision::off();
        state.awakeFor.reset();
    }
    return state;
}

// Compares each field of State listed here; a field not listed would go unchecked by both
// comparisons in the test below.
bool sameState(const PreviewStage::State &a, const PreviewStage::State &b) {
    return a.manualLeft == b.manualLeft && a.manualTotal == b.manualTotal && a.manualClock == b.manualClock &&
           a.agentOn == b.agentOn && a.rows == b.rows && a.decision == b.decision && a.power == b.power &&
           a.connected == b.connected && a.found == b.found && a.unverified == b.unverified &&
           a.awakeFor == b.awakeFor && a.lidSummary == b.lidSummary && a.helper == b.helper &&
           a.lidMode == b.lidMode && a.question == b.question && a.log == b.log &&
           a.weekStats == b.weekStats && a.update == b.update && a.otherKeepAwake == b.otherKeepAwake;
}

} // namespace

TEST(Scenarios, TheListsHoldEveryStateInOrderUnderFileSafeNames) {
    const Calendar berlin("Europe/Berlin");
    const Date now = *berlin.date({2026, 3, 4, 10, 0, 0});
    std::vector<std::string> menus;
    for (const Scenarios::Menu &menu : Scenarios::menus(now)) {
        menus.push_back(menu.name);
    }
    EXPECT_EQ(menus, (std::vector<std::string>{
                         "off", "others-awake", "update", "manual", "manual-unlimited", "manual-until",
                         "agent", "agent-quiet", "setup", "connect", "waiting", "stalled", "safety", "paused",
                         "lid-summary", "demo-working", "demo-needs-you", "demo-finished", "demo-asleep"}));
    std::vector<std::pair<std::string, SettingsTab>> windows;
    for (const Scenarios::Window &window : Scenarios::windows(now, berlin)) {
        windows.emplace_back(window.name, window.tab);
    }
    EXPECT_EQ(windows, (std::vector<std::pair<std::string, SettingsTab>>{
                           {"home", SettingsTab::home},
                           {"agents", SettingsTab::agents},
                           {"activity", SettingsTab::activity},
                           {"lidClosed", SettingsTab::lidClosed},
                           {"lidClosed-approval", SettingsTab::lidClosed},
                           {"general", SettingsTab::general}}));
    std::set<std::string> unique;
    // Names may hold only letters, digits and hyphens so they can serve as file names.
    const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9-]+$"));
    for (const auto &name : menus) {
        EXPECT_TRUE(safe.match(QString::fromStdString(name)).hasMatch()) << name;
        unique.insert("menu-" + name);
    }
    for (const auto &[name, tab] : windows) {
        EXPECT_TRUE(safe.match(QString::fromStdString(name)).hasMatch()) << name;
        unique.insert("window-" + name);
    }
    // Prefixing menu- and window- keeps the two lists apart. A set size equal to the combined
    // count then proves no name repeats within a list.
    EXPECT_EQ(unique.size(), menus.size() + windows.size());
}

TEST(Scenarios, SamplesDifferOnlyWhereTheyAreMeantTo) {
    const Date now = Date::fromSince1970(1'772'614'800);
    std::map<std::string, PreviewStage::State> byName;
    for (Scenarios::Menu &menu : Scenarios::menus(now)) {
        byName.emplace(menu.name, std::move(menu.state));
    }
    // The others-awake sample is the off sample plus exactly two other keep-awake apps.
    EXPECT_TRUE(sameState(without(byName["others-awake"], true, false), byName["off"]));
    EXPECT_EQ(byName["others-awake"].otherKeepAwake.size(), 2u);
    for (const char *demo : {"demo-needs-you", "demo-finished", "demo-asleep"}) {
        EXPECT_TRUE(
            sameState(without(byName[demo], false, true), without(byName["demo-working"], false, true)))
            << demo;
    }
    // The session keys of the cast.
    for (const AgentOverviewRow &row : Scenarios::working(now)) {
        // Session keys are the agent's raw value plus ":s". Ids are the agent's raw value, a
        // colon, then the status's raw value.
        EXPECT_EQ(row.sessionKey, std::string(rawValue(row.agent)) + ":s");
        EXPECT_EQ(row.id, std::string(rawValue(row.agent)) + ":" + std::string(rawValue(row.status)));
    }
}

TEST(Scenarios, StagedManualStatesCountFromTheFrozenClock) {
    AppHarness h;
    AppModel &model = h.start();
    // The harness clock stands at 17:45, but the differences below are measured from the frozen
    // ten o'clock. This shows the hour of staging does not change the time left.
    h.advanceTo(h.local(2026, 3, 4, 17, 45));
    std::map<std::string, PreviewStage::State> byName;
    for (Scenarios::Menu &menu : Scenarios::menus(h.now())) {
        byName.emplace(menu.name, std::move(menu.state));
    }
    const Date ten = h.local(2026, 3, 4, 10, 0);
    PreviewStage::stage(model, byName["manual"]);
    EXPECT_EQ(*model.manualUntil() - ten, 3552) << "0:59:12 left";
    PreviewStage::stage(model, byName["waiting"]);
    EXPECT_EQ(*model.manualUntil() - ten, 5050) << "1:24:10 left";
    PreviewStage::stage(model, byName["manual-until"]);
    // The clock-style sample ends at 16:12 on the frozen day.
    EXPECT_EQ(model.manualUntil(), h.local(2026, 3, 4, 16, 12));
    EXPECT_TRUE(model.manualIsClock());
    PreviewStage::stage(model, byName["manual-unlimited"]);
    EXPECT_TRUE(ManualLimit::isUnlimited(model.manualUntil()));
}

TEST(Scenarios, AgentAgesReadAsSampledWhateverTheHourOfDrawing) {
    AppHarness h;
    AppModel &model = h.start();
    h.advanceTo(h.local(2026, 3, 4, 17, 45));
    // The samples are built against sampleClock instead of h.now(); the ages below must then read
    // as sampled even at 17:45.
    for (Scenarios::Menu &menu : Scenarios::menus(PreviewRenderer::sampleClock(model, h.now()))) {
        if (menu.name == "agent") {
            PreviewStage::stage(model, menu.state);
        }
    }
    ASSERT_GE(model.rows().size(), 2u);
    // endsWith ignores any prefix. Only the age text at the end is pinned: 8 seconds for the first
    // row, six minutes for the second.
    EXPECT_TRUE(AgentRow::ago(model.rows()[0], model.viewNow()).endsWith("8s ago"));
    EXPECT_TRUE(AgentRow::ago(model.rows()[1], model.viewNow()).endsWith("6 min ago"));
}

TEST(Scenarios, TheLidSummaryTellsOfTwoRunsWithTheLidClosed) {
    const Date now = Date::fromSince1970(1'772'614'800);
    const std::optional<LidSummary> summary = Scenarios::lidSummary(now);
    ASSERT_TRUE(summary);
    // 8040 seconds is 2 h 14 min awake, over which the battery went from 84 to 61 percent.
    EXPECT_EQ(summary->awakeSeconds, 8040);
    EXPECT_EQ(summary->batteryStart, 84);
    EXPECT_EQ(summary->batteryEnd, 61);
    EXPECT_EQ(summary->peakThermal, ThermalLevel::fair);
    // The lid opened two minutes before now.
    EXPECT_EQ(summary->openedAt, now - 120);
    ASSERT_EQ(summary->agents.size(), 2u);
    EXPECT_EQ(summary->agents[0].agent, AgentKind::claude);
    EXPECT_EQ(summary->agents[1].agent, AgentKind::codex);
}

TEST(Scenarios, TheAppStoreEditionSeesNoLid) {
    const Calendar berlin("Europe/Berlin");
    const Date now = *berlin.date({2026, 3, 4, 10, 0, 0});
    const std::vector<ActivityEntry> log = Scenarios::sampleLog(now, berlin);
    ASSERT_EQ(log.size(), 8u);
    // The first entry falls at 21:00 local time on the same day as now.
    EXPECT_EQ(log.front().date, *berlin.date({2026, 3, 4, 21, 0, 0}));

    PreviewStage::State lid;
    lid.power.lidClosed = true;
    lid.lidSummary = Scenarios::lidSummary(now);
    lid.log = log;
    lid.helper = HelperLink::Status::needsApproval();
    // The store edition drops the lid-closed flag and the lid summary. It keeps only the four log
    // entries not about the lid, in their order, and passes every other field through.
    const PreviewStage::State store = Scenarios::forAppStore(lid);
    EXPECT_FALSE(store.power.lidClosed);
    EXPECT_EQ(store.lidSummary, std::nullopt);
    std::vector<std::string> kept;
    for (const ActivityEntry &entry : *store.log) {
        kept.push_back(entry.reason);
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"Agent mode on: awake while agents work",
                                              "Claude Code working in shop-api", "Claude Code still working",
                                              "All agents finished"}));
    EXPECT_EQ(store.helper, HelperLink::Status::needsApproval()) << "the rest stays";
    // With no staged log, the result stays nullopt rather than becoming an empty list.
    EXPECT_EQ(Scenarios::forAppStore(PreviewStage::State{}).log, std::nullopt);
}
