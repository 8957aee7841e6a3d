/*
 * Drives the application model through a test harness and checks what start-up does and what the
 * running model does afterwards. It covers the order of start-up steps in the journal, the
 * repeating timer and its passes, the developer-run and edition variants, and finding the other
 * edition's desktop entry. It also covers mode toggles, clearing of per-session overrides, update
 * and login-item state, callbacks used after shutdown, and clearing errors by source. Each test
 * builds its own AppHarness and calls start() before touching the model. It then moves the clock
 * with advance() or drains queued work with runPending(), and reads results from the journal, the
 * fake services and the model.
 */
#include "PelimorCore/QwenCodeBackgroundTasks.h"
#include "tests/app/support/AppHarness.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

// Builds a hook signal for the session tracker; the session ID is taken by value and moved into
// the struct.
HookSignal signal(AgentKind agent, std::string sessionID, HookSignal::Kind kind, Date at) {
    return HookSignal{.agent = agent, .sessionID = std::move(sessionID), .kind = kind, .receivedAt = at};
}

// The journal marks that belong to start-up and hot-key registration; filtering to these drops
// every other entry, so the order can be compared exactly, and listing hotKeys.unregister makes a
// stray unregister show up as a mismatch.
const std::vector<std::string> startUpMarks = {
    "power.read",          "settings.read hooksVerified",
    "updater.callback",    "loginItem.read",
    "listener.start",      "activation.observe",
    "systemSleep.observe", "clamshell.observe",
    "hotKeys.make",        "hotKeys.register",
    "hotKeys.unregister",
};

} // namespace

TEST(AppModelStartup, RunsItsStepsInOrderAndEndsWithTheTimerAndOnePass) {
    AppHarness h;
    h.start();

    // Power is read for the initial state, preferences load, the update and login-item state are
    // taken, the listener starts, the watchers and hot keys follow, and the first pass reads power.
    const std::vector<std::string> expected = {
        "power.read",          "settings.read hooksVerified",
        "updater.callback",    "loginItem.read",
        "listener.start",      "activation.observe",
        "systemSleep.observe", "clamshell.observe",
        "hotKeys.make",        "hotKeys.register",
        "power.read",
    };
    // only() keeps the listed marks in their recorded order: the first power.read is the initial
    // state and the second is the first pass, and no hotKeys.unregister appears while shortcuts
    // are enabled.
    EXPECT_EQ(h.journal().only(startUpMarks), expected);
    EXPECT_FALSE(h.model().loading());
    EXPECT_EQ(h.passes(), 1);
    // Exactly one repeating timer exists after start-up, with a 2 s interval and a 0.5 s
    // tolerance.
    ASSERT_EQ(h.queue().timers().size(), 1u);
    EXPECT_EQ(h.queue().timers()[0].interval, 2.0);
    EXPECT_EQ(h.queue().timers()[0].tolerance, 0.5);
    EXPECT_TRUE(h.settings().writes.empty()) << "start-up saves nothing";

    h.advance(2);
    EXPECT_EQ(h.passes(), 2);
    // Ten more seconds at the 2 s interval add five passes to the two already run: 2 + 5 = 7.
    h.advance(10);
    EXPECT_EQ(h.passes(), 7);
}

TEST(AppModelStartup, DeveloperRenderRunStartsNoListenerAndNoHotKeysButEverythingElse) {
    AppHarness h(AppHarness::Options{.isDevRun = true});
    AppModel &model = h.start();

    EXPECT_EQ(h.journal().count("listener.start"), 0);
    EXPECT_EQ(h.journal().count("hotKeys.make"), 0);
    EXPECT_EQ(model.hotKeys(), nullptr);
    EXPECT_EQ(h.journal().count("activation.observe"), 1);
    EXPECT_EQ(h.journal().count("systemSleep.observe"), 1);
    EXPECT_EQ(h.journal().count("clamshell.observe"), 1);
    EXPECT_EQ(h.queue().timers().size(), 1u);
    EXPECT_EQ(h.passes(), 1);

    // A developer run made no hot keys, so switching shortcuts off and on again must register or
    // unregister nothing.
    model.setShortcutsEnabled(false);
    model.setShortcutsEnabled(true);
    EXPECT_EQ(h.journal().count("hotKeys.register") + h.journal().count("hotKeys.unregister"), 0);
}

TEST(AppModelStartup, HotKeysSwitchedOffInThePreferencesAreExplicitlyUnregistered) {
    AppHarness h;
    // Set before start() so that start-up reads the stored preference and unregisters instead of
    // registering.
    h.settings().setBool("shortcutsEnabled", false);
    h.start();
    EXPECT_EQ(h.journal().count("hotKeys.register"), 0);
    EXPECT_EQ(h.journal().count("hotKeys.unregister"), 1);
}

TEST(AppModelStartup, WithoutWatchersOrHotKeysTheTimerStillRunsPasses) {
    AppHarness h(AppHarness::Options{.withObservers = false});
    h.start();
    // The passes still come every 2 s: one at start-up plus two within four seconds gives 3.
    h.advance(4);
    EXPECT_EQ(h.passes(), 3);
}

TEST(AppModelStartup, EditionDecidesReadersFolderAccessTabsAndTheOtherEditionLookedFor) {
    for (const Edition edition : {Edition::direct, Edition::appStore}) {
        const bool appStore = edition == Edition::appStore;
        SCOPED_TRACE(appStore ? "app store" : "direct");
        AppHarness h(AppHarness::Options{.edition = edition});
        // Each edition's own entry is there; only the other one counts.
        AppHarness::installEntry(h.applicationFolders().system[0], edition);
        AppModel &model = h.start();

        const auto *qwen =
            dynamic_cast<QwenCodeBackgroundTasks *>(model.tracker().backgroundTasks->reader(AgentKind::qwen));
        ASSERT_NE(qwen, nullptr);
        // Only the direct edition checks process IDs in the qwen reader and shows the lid-closed
        // tab, and only the app-store edition enables folder access; both editions begin with home
        // and end with general.
        EXPECT_EQ(qwen->checksProcessIDs(), !appStore);
        EXPECT_EQ(model.folders().enabled(), appStore);
        const auto tabs = model.sidebarTabs();
        EXPECT_EQ(std::find(tabs.begin(), tabs.end(), SettingsTab::lidClosed) != tabs.end(), !appStore);
        EXPECT_EQ(tabs.front(), SettingsTab::home);
        EXPECT_EQ(tabs.back(), SettingsTab::general);
        EXPECT_FALSE(model.otherEditionInstalled());

        // An entry for the opposite edition is placed after start-up, so it is seen only once
        // refreshOtherEdition() runs.
        AppHarness::installEntry(h.applicationFolders().user[0],
                                 appStore ? Edition::direct : Edition::appStore);
        model.refreshOtherEdition();
        EXPECT_TRUE(model.otherEditionInstalled());
    }
}

TEST(AppModelStartup, OtherEditionCountsOnlyInTheSystemAndUserApplicationFolders) {
    struct Case {
        const char *name;
        std::function<std::filesystem::path(const AppHarness &)> folder;
        bool counts;
    };
    // Every system and user application folder of the harness counts; an entry under a build tree
    // or under an opt folder does not.
    const Case cases[] = {
        {"/usr/share", [](const AppHarness &h) { return h.applicationFolders().system[0]; }, true},
        {"/usr/local/share", [](const AppHarness &h) { return h.applicationFolders().system[1]; }, true},
        {"system Flatpak", [](const AppHarness &h) { return h.applicationFolders().system[2]; }, true},
        {"~/.local/share", [](const AppHarness &h) { return h.applicationFolders().user[0]; }, true},
        {"user Flatpak", [](const AppHarness &h) { return h.applicationFolders().user[1]; }, true},
        {"a build tree", [](const AppHarness &h) { return h.root().path() / "src/build/applications"; },
         false},
        {"/opt", [](const AppHarness &h) { return h.root().path() / "opt/share/applications"; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        AppHarness::installEntry(c.folder(h), Edition::appStore);
        // No refresh is called here, so the finding comes from start-up's own check.
        EXPECT_EQ(h.start().otherEditionInstalled(), c.counts);
    }
}

TEST(AppModelStartup, OtherEditionIsLookedForOnActivationAndEveryThirtySecondsAndRepublishedOnlyOnChange) {
    AppHarness h;
    AppModel &model = h.start();
    QSignalSpy changes(&model, &AppModel::otherEditionInstalledChanged);

    AppHarness::installEntry(h.applicationFolders().system[0], Edition::appStore);
    h.advance(30);
    EXPECT_FALSE(model.otherEditionInstalled()) << "30 s after start-up's own check is not more than 30 s";
    // The pass at 32 s is the first one more than 30 s after start-up's check, so it finds the
    // entry and emits exactly one change.
    h.advance(2);
    EXPECT_TRUE(model.otherEditionInstalled());
    EXPECT_EQ(changes.count(), 1);

    model.refreshOtherEdition();
    EXPECT_EQ(changes.count(), 1) << "the same finding is not announced again";

    std::filesystem::remove(h.applicationFolders().system[0] /
                            "studio.marblequiver.pelimor.appstore.desktop");
    // The activation handler only queues the recheck, so the old finding stands until runPending()
    // drains the queue.
    h.activationHandler()();
    EXPECT_TRUE(model.otherEditionInstalled())
        << "the activation's work runs on the main queue, not in the call";
    h.runPending();
    EXPECT_FALSE(model.otherEditionInstalled());
}

TEST(AppModelStartup, SetAgentLogsSavesAndEvaluatesOnceAndNothingWhenUnchanged) {
    AppHarness h;
    AppModel &model = h.start();
    QSignalSpy agentChanges(&model, &AppModel::agentOnChanged);

    model.setAgent(true);
    // The repeated call with the same value must not signal, log, save or run another pass.
    model.setAgent(true);

    EXPECT_TRUE(model.agentOn());
    EXPECT_EQ(agentChanges.count(), 1);
    ASSERT_EQ(model.logEntries().size(), 1u);
    EXPECT_EQ(model.logEntries().back().reason, "Agent mode on: awake while agents work");
    EXPECT_EQ(model.logEntries().back().kind, ActivityEntry::Kind::modeChanged);
    EXPECT_EQ(h.settings().saves(), 1);
    EXPECT_EQ(h.settings().values.at("agentOn").toBool(), true);
    // One pass from start-up plus one from the change gives 2.
    EXPECT_EQ(h.passes(), 2);
    // With agent mode on and no sessions tracked, the decision gives noAgentsWorking as its
    // reason.
    EXPECT_EQ(model.decision().reason.kind, PolicyDecision::Reason::Kind::noAgentsWorking);

    model.setAgent(false);
    EXPECT_EQ(model.logEntries().back().reason, "Agent mode off");
    EXPECT_EQ(h.settings().saves(), 2);
    EXPECT_EQ(h.passes(), 3);
}

TEST(AppModelStartup, StoredAgentModeIsOnAfterStartUpWithoutALogEntry) {
    AppHarness h;
    // Agent mode restored from the preferences is not a change made by the user, so start-up logs
    // nothing.
    h.settings().setBool("agentOn", true);
    AppModel &model = h.start();
    EXPECT_TRUE(model.agentOn());
    EXPECT_TRUE(model.logEntries().empty());
}

TEST(AppModelStartup, ASessionsStateChangeClearsOnlyThatSessionsOverrides) {
    AppHarness h;
    AppModel &model = h.start();
    SessionTracker &tracker = model.tracker();
    tracker.apply(signal(AgentKind::claude, "a", HookSignal::Kind::promptSubmitted, h.now()));
    tracker.apply(signal(AgentKind::claude, "b", HookSignal::Kind::promptSubmitted, h.now()));
    const std::string a = sessionKey(AgentKind::claude, "a");
    const std::string b = sessionKey(AgentKind::claude, "b");
    // Both sessions get a deadline 600 s ahead and an ignore mark; only the session whose state
    // changes should lose them.
    model.overrides().waitUntil = {{a, h.now() + 600}, {b, h.now() + 600}};
    model.overrides().ignored = {a, b};

    // Session a moves from prompt submitted to needs input a second later, which counts as a state
    // change for a alone.
    tracker.apply(signal(AgentKind::claude, "a", HookSignal::Kind::needsInput, h.now() + 1));

    EXPECT_EQ(model.overrides().waitUntil.count(a), 0u);
    EXPECT_EQ(model.overrides().ignored.count(a), 0u);
    EXPECT_EQ(model.overrides().waitUntil.count(b), 1u);
    EXPECT_EQ(model.overrides().ignored.count(b), 1u);
}

TEST(AppModelStartup, PendingUpdateFollowsTheCheckerAndLaunchAtLoginIsReadOnce) {
    AppHarness h;
    h.loginItem().enabled = true;
    AppModel &model = h.start();
    EXPECT_TRUE(model.launchAtLogin());
    EXPECT_EQ(model.pendingUpdate(), std::nullopt);

    // The pending version follows each callback of the updater, back to none as well.
    h.updater().findPending("0.4.0");
    EXPECT_EQ(model.pendingUpdate(), "0.4.0");
    h.updater().findPending(std::nullopt);
    EXPECT_EQ(model.pendingUpdate(), std::nullopt);
}

TEST(AppModelStartup, HotKeysToggleTheModesAndManualStopsAsTheUsersNotTheTimers) {
    AppHarness h;
    AppModel &model = h.start();
    // A default of 1800 s makes the first manual toggle set manualUntil to now + 1800.
    model.setManualDefault(1800);
    ASSERT_NE(h.hotKeys(), nullptr);

    h.hotKeys()->press(HotKeys::Action::toggleAgent);
    EXPECT_TRUE(model.agentOn());
    h.hotKeys()->press(HotKeys::Action::toggleAgent);
    EXPECT_FALSE(model.agentOn());

    h.hotKeys()->press(HotKeys::Action::toggleManual);
    EXPECT_EQ(model.manualUntil(), h.now() + 1800);
    h.hotKeys()->press(HotKeys::Action::toggleManual);
    EXPECT_FALSE(model.manualOn());
    // The latest mode-change entry reads as the user's own stop.
    EXPECT_EQ(h.entries(ActivityEntry::Kind::modeChanged).back().reason, "Manual mode off");
}

TEST(AppModelStartup, ALidChangeRunsAPassOnTheMainQueue) {
    AppHarness h;
    h.start();
    h.power().state.lidClosed = true;
    // The watcher's handler only queues the pass, so the count stays at start-up's one until
    // runPending().
    h.clamshellHandler()();
    EXPECT_EQ(h.passes(), 1) << "not inside the watcher's call";
    h.runPending();
    EXPECT_EQ(h.passes(), 2);
    EXPECT_TRUE(h.model().power().lidClosed);
}

TEST(AppModelStartup, CallbacksHandedOutDoNothingOnceTheControllerIsGone) {
    AppHarness h;
    h.start();
    // Each callback is copied out before stop() so that it can still be called once the controller
    // is gone.
    const auto activation = h.activationHandler();
    const auto clamshell = h.clamshellHandler();
    const auto willSleep = h.willSleepHandler();
    const auto didWake = h.didWakeHandler();
    const HotKeys::OnAction hotKey = h.hotKeys()->onAction;
    // A watcher fires, and its work is still queued when the controller goes.
    clamshell();
    // Stopping ends the watchers, as the clamshell and activation stop marks show.
    h.stop();
    EXPECT_EQ(h.journal().count("clamshell.stop"), 1);
    EXPECT_EQ(h.journal().count("activation.stop"), 1);
    const int readsBefore = h.power().reads;

    // None of these may start a pass, leave work queued or save settings, and the update notice
    // must not reach a model.
    activation();
    clamshell();
    willSleep();
    didWake();
    hotKey(HotKeys::Action::toggleAgent);
    h.updater().findPending("9.9");
    h.advance(10);

    EXPECT_EQ(h.power().reads, readsBefore) << "no pass ran";
    EXPECT_EQ(h.queue().waiting(), 0u) << "the timer stopped with its controller";
    EXPECT_EQ(h.settings().saves(), 0);
}

TEST(AppModelStartup, AnErrorIsClearedOnlyByItsOwnSource) {
    using Source = AppModel::AppError::Source;
    struct Case {
        const char *name;
        Source current;
        Source clearing;
        bool cleared;
    };
    // A kind-based source clears only the same kind and an agent source only the same agent; an
    // agent source never matches a kind.
    const Case cases[] = {
        {"same kind", Source::of(Source::Kind::listener), Source::of(Source::Kind::listener), true},
        {"other kind", Source::of(Source::Kind::listener), Source::of(Source::Kind::helper), false},
        {"same agent", Source::forAgent(AgentKind::codex), Source::forAgent(AgentKind::codex), true},
        {"other agent", Source::forAgent(AgentKind::codex), Source::forAgent(AgentKind::claude), false},
        {"agent and not", Source::forAgent(AgentKind::claude), Source::of(Source::Kind::logExport), false},
    };
    AppHarness h;
    AppModel &model = h.start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model.setError(AppModel::AppError{c.current, "Something failed"});
        model.clearError(c.clearing);
        EXPECT_EQ(model.error().has_value(), !c.cleared);
    }
    // With no error set, clearing by any source leaves it empty.
    model.setError(std::nullopt);
    model.clearError(Source::of(Source::Kind::listener));
    EXPECT_FALSE(model.error().has_value());
}
