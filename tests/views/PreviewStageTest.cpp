/*
 * Checks PreviewStage::stage, which writes a PreviewStage::State into a running AppModel so fixed
 * states can be shown. Each test starts a model through AppHarness, which supplies a controllable
 * clock and a settings store that records writes. The test stages one or more states and reads
 * them back through the model's accessors. The tests also pin what staging must not do: run
 * evaluation passes, save settings, let files on disk replace staged rows, or drop the real log
 * when no log is staged.
 */
#include "PelimorUI/preview/PreviewStage.h"
#include "PelimorCore/ManualLimit.h"
#include "tests/app/support/AppHarness.h"

#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

using State = PreviewStage::State;
using Reason = PolicyDecision::Reason;

} // namespace

TEST(AppModelStage, ManualModeIsPlacedAroundAClockFrozenAtTenToday) {
    AppHarness h;
    AppModel &model = h.start();
    h.advanceTo(h.local(2026, 3, 4, 15, 30));
    const Date ten = h.local(2026, 3, 4, 10, 0);

    // The harness clock is at 15:30, yet staging freezes the preview clock at 10:00 that day. The
    // manual window is placed around ten: 1800 of 3600 seconds left gives an end of 10:30 and a
    // start of 9:30.
    PreviewStage::stage(model, State{.manualLeft = 1800, .manualTotal = 3600, .manualClock = true});
    EXPECT_EQ(model.previewClock(), ten);
    EXPECT_EQ(model.manualUntil(), ten + 1800);
    EXPECT_EQ(model.manualStartedAt(), ten - 1800);
    EXPECT_TRUE(model.manualIsClock());

    // So far ahead that the end passes the far future: no limit.
    PreviewStage::stage(model, State{.manualLeft = ManualLimit::farFuture - h.now()});
    EXPECT_EQ(model.manualUntil(), ManualLimit::farFuture);
    EXPECT_TRUE(ManualLimit::isUnlimited(model.manualUntil()));

    // An empty State clears every manual field, so a later stage does not inherit manual mode from
    // an earlier one.
    PreviewStage::stage(model, State{});
    EXPECT_EQ(model.manualUntil(), std::nullopt);
    EXPECT_EQ(model.manualStartedAt(), std::nullopt);
    EXPECT_FALSE(model.manualIsClock());
}

TEST(AppModelStage, StagedStateFreezesTheControllerAndShowsEveryField) {
    AppHarness h;
    AppModel &model = h.start();
    // An error is set before staging so the check further down can show that staging clears it.
    model.setError(AppModel::AppError{
        AppModel::AppError::Source::of(AppModel::AppError::Source::Kind::listener), "Hook listener failed"});
    // The pass count taken here is compared after the clock advances, to prove staging froze the
    // controller.
    const int passesBefore = h.passes();
    const Date ten = h.local(2026, 3, 4, 10, 0);
    const AgentOverviewRow row{.id = "codex:needsYou",
                               .agent = AgentKind::codex,
                               .status = AgentStatus::needsYou,
                               .sessionKey = "codex:s"};
    const State state{
        .agentOn = true,
        .rows = {row},
        .decision = PolicyDecision{true, true, Reason::of(Reason::Kind::waitingOnUser)},
        .power = PowerSnapshot{.onAC = true, .batteryPercent = 61, .lidClosed = true},
        .awakeFor = 4320,
        .helper = HelperLink::Status::needsApproval(),
        .question = "Run npm run build?",
        .weekStats = WeekStats{.awakeSeconds = 33600, .runs = 23, .agents = 4},
        .update = "1.0.2",
        .otherKeepAwake = {{.pid = 101, .appName = "Zoom", .since = ten}},
    };
    PreviewStage::stage(model, state);

    EXPECT_TRUE(model.previewFrozen());
    EXPECT_TRUE(model.agentOn());
    EXPECT_EQ(model.rows(), std::vector<AgentOverviewRow>{row});
    EXPECT_EQ(model.decision(), state.decision);
    EXPECT_EQ(model.power(), state.power);
    // awakeFor counts back from the frozen ten o'clock clock: 4320 seconds (1 h 12 min) puts
    // awakeSince at 8:48.
    EXPECT_EQ(model.awakeSince(), ten - 4320);
    EXPECT_EQ(model.helperStatus(), HelperLink::Status::needsApproval());
    EXPECT_EQ(model.question(row), "Run npm run build?");
    EXPECT_EQ(model.stagedWeekStats(), state.weekStats);
    EXPECT_EQ(model.pendingUpdate(), "1.0.2");
    EXPECT_EQ(model.otherKeepAwake(), state.otherKeepAwake);
    EXPECT_EQ(model.error(), std::nullopt);
    // A staged row whose status needs the user sets the needs-you mark of the menu bar glyph.
    EXPECT_TRUE(model.menuBarGlyph().needsYou);

    // Neither the timer nor a direct call runs a pass that would overwrite the staged state.
    h.advance(10);
    model.evaluate();
    EXPECT_EQ(h.passes(), passesBefore);
    EXPECT_EQ(model.rows(), std::vector<AgentOverviewRow>{row});
    EXPECT_EQ(model.power(), state.power);
}

TEST(AppModelStage, TheLogIsReplacedOnlyWhenOneIsStaged) {
    AppHarness h;
    AppModel &model = h.start();
    model.startManual(600); // a real entry in the log
    const std::vector<ActivityEntry> real = model.logEntries();
    ASSERT_FALSE(real.empty());

    // An empty State carries no log, which leaves the real entries in place rather than clearing
    // them.
    PreviewStage::stage(model, State{});
    EXPECT_EQ(model.logEntries(), real);

    const std::vector<ActivityEntry> staged = {
        ActivityEntry(h.now(), ActivityEntry::Kind::macWoke, "Lid opened", PowerSnapshot{})};
    // A staged log replaces the real one wholesale; here a single entry.
    PreviewStage::stage(model, State{.log = staged});
    EXPECT_EQ(model.logEntries(), staged);
}

TEST(AppModelStage, TheLidSettingIsStagedWithoutBeingSaved) {
    AppHarness h;
    AppModel &model = h.start();
    ASSERT_TRUE(model.settings().lidClosedMode);
    // Clearing the record first means any write seen afterwards could only have come from staging.
    h.settings().clearRecord();
    PreviewStage::stage(model, State{.lidMode = false});
    EXPECT_FALSE(model.settings().lidClosedMode);
    EXPECT_TRUE(h.settings().writes.empty());
    // After staging, the model does not report itself as loading.
    EXPECT_FALSE(model.loading());
}

TEST(AppModelStage, AnUnverifiedAgentKeepsAFinishingStepOpenSoItsReminderShows) {
    AppHarness h;
    AppModel &model = h.start();
    h.settings().clearRecord();
    PreviewStage::stage(model, State{.connected = {AgentKind::claude, AgentKind::codex},
                                     .found = {AgentKind::gemini},
                                     .unverified = {AgentKind::codex}});

    // One row per agent with hooks, in the catalogue's order.
    std::vector<AgentKind> listed;
    for (const AppModel::AgentHookRow &row : model.hookRows()) {
        listed.push_back(row.agent);
    }
    EXPECT_EQ(listed, (std::vector<AgentKind>{AgentKind::claude, AgentKind::codex, AgentKind::gemini,
                                              AgentKind::cursor, AgentKind::copilot, AgentKind::qwen,
                                              AgentKind::droid, AgentKind::antigravity}));
    // A connected agent also has its third field true, as a found-only agent does. The found-only
    // agent shows false then true.
    EXPECT_EQ(model.hookRows()[1], (AppModel::AgentHookRow{AgentKind::codex, true, true, "~/.codex"}));
    EXPECT_EQ(model.hookRows()[2], (AppModel::AgentHookRow{AgentKind::gemini, false, true, "~/.gemini"}));
    EXPECT_EQ(model.connectedCount(), 2);
    // Only agents that were found but not connected are offered for connecting.
    ASSERT_EQ(model.connectableRows().size(), 1u);
    EXPECT_EQ(model.connectableRows()[0].agent, AgentKind::gemini);
    // Verified agents are the connected ones minus the unverified: of the two connected, only the
    // first remains.
    EXPECT_EQ(model.verifiedAgents(), std::set<AgentKind>{AgentKind::claude});

    // Codex has a single finishing step: staged as done, the reminder would have nothing to show.
    const std::vector<AppModel::PendingSetup> pending = model.pendingSetup();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].agent, AgentKind::codex);
    ASSERT_EQ(pending[0].steps.size(), 1u);
    EXPECT_FALSE(pending[0].steps[0].done);
    EXPECT_NE(pending[0].steps[0].note, std::nullopt);
    EXPECT_TRUE(h.settings().writes.empty()) << "staging saves no setup state";

    // An agent with no finishing steps has nothing to remind of.
    PreviewStage::stage(model, State{.connected = {AgentKind::claude}, .unverified = {AgentKind::claude}});
    EXPECT_TRUE(model.pendingSetup().empty());
    EXPECT_TRUE(model.setupStatus().empty());
}

TEST(AppModelStage, RefreshesAndSavesOfTheSetupStayOffOnceStaged) {
    AppHarness h;
    // The hook tool and a settings file are put on disk before start. A refresh that read them
    // would produce rows different from the staged ones.
    h.installHookTool();
    h.writeHomeFile(".claude/settings.json", "{}");
    AppModel &model = h.start();
    PreviewStage::stage(model, State{.connected = {AgentKind::codex}, .unverified = {AgentKind::codex}});
    const auto rows = model.hookRows();
    const auto status = model.setupStatus();
    // Both refresh calls are made after staging. The checks below show they leave the staged rows
    // and setup status untouched.
    model.refreshInstallState();
    model.refreshSetupStatus();
    EXPECT_EQ(model.hookRows(), rows) << "the files on disk do not replace the staged rows";
    EXPECT_EQ(model.setupStatus(), status);
}
