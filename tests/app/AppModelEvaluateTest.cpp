// The evaluation pass on fakes: what it asks of the system, what it logs and what it publishes.

#include "platform/log/SystemLog.h"
#include "tests/app/support/AppHarness.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;
using Reason = PolicyDecision::Reason;
using Status = HelperLink::Status;

namespace {

// Builds a hook signal stamped with the given time, usually h.now(), so the tracker sees it as
// current; without a cwd the session has no project directory.
HookSignal signal(AgentKind agent, std::string sessionID, HookSignal::Kind kind, Date at,
                  std::optional<std::string> cwd = std::nullopt) {
    return HookSignal{.agent = agent,
                      .sessionID = std::move(sessionID),
                      .kind = kind,
                      .cwd = std::move(cwd),
                      .receivedAt = at};
}

int keepAwakeHeld(AppHarness &h) {
    return h.assertions().held(SleepAssertion::keepAwakeType);
}

// Counts every request for the keep-awake lock, granted or not, by matching the fake's recorded
// "type: reason" names; keepAwakeHeld counts only locks still held, so this one shows that refused
// asks repeat.
int keepAwakeAsks(AppHarness &h) {
    const std::string asked =
        std::string(SleepAssertion::keepAwakeType) + ": " + std::string(SleepAssertion::keepAwakeReason);
    return static_cast<int>(std::count(h.assertions().names.begin(), h.assertions().names.end(), asked));
}

} // namespace

TEST(AppModelEvaluate, AnAgentKeptFromWakingIsShownAndLoggedButKeepsNothingAwake) {
    AppHarness h;
    h.settings().setBool("agentOn", true);
    // Agents listed in noWakeAgents are tracked and shown but are not counted as working when the
    // decision is made.
    h.settings().setStringArray("noWakeAgents", {"claude"});
    AppModel &model = h.start();

    model.tracker().apply(
        signal(AgentKind::claude, "c1", HookSignal::Kind::promptSubmitted, h.now(), "/src/shop"));
    model.evaluate();
    ASSERT_EQ(model.rows().size(), 1u);
    EXPECT_EQ(model.rows()[0].agent, AgentKind::claude);
    EXPECT_EQ(model.rows()[0].status, AgentStatus::working);
    // With only the listed agent at work, the decision says no agent is working and no lock is
    // taken.
    EXPECT_EQ(model.decision().reason, Reason::of(Reason::Kind::noAgentsWorking));
    EXPECT_EQ(keepAwakeHeld(h), 0);

    // Another agent keeps the computer awake; the log's sentence is made from every session.
    h.advance(1);
    model.tracker().apply(
        signal(AgentKind::codex, "x1", HookSignal::Kind::promptSubmitted, h.now(), "/src/api"));
    model.evaluate();
    EXPECT_EQ(model.decision().reason, Reason::of(Reason::Kind::agentWorking));
    EXPECT_EQ(keepAwakeHeld(h), 1);
    EXPECT_EQ(model.logEntries().back().kind, ActivityEntry::Kind::keptAwake);
    // Claude Code still leads the sentence, in the last part of its cwd, and the Codex session is
    // the one counted as "+1 more".
    EXPECT_EQ(model.logEntries().back().reason, "Claude Code in shop (+1 more) working");
}

TEST(AppModelEvaluate, TheScreenStaysOnOnlyWhileKeptAwakeWithTheLidOpen) {
    AppHarness h;
    h.settings().setBool("keepScreenOn", true);
    AppModel &model = h.start();
    EXPECT_EQ(h.assertions().held(SleepAssertion::screenType), 0) << "nothing is kept awake";

    // Manual mode takes the keep-awake lock at once, and with keepScreenOn the screen lock comes
    // with it.
    model.startManual(3600);
    EXPECT_EQ(h.assertions().held(SleepAssertion::screenType), 1);

    h.power().state.lidClosed = true;
    // A lid change is seen only by the next pass; the harness runs one pass every 2 s, as the
    // heartbeat counts further down show.
    h.advance(2);
    EXPECT_TRUE(model.decision().keepAwake);
    EXPECT_EQ(keepAwakeHeld(h), 1);
    EXPECT_EQ(h.assertions().held(SleepAssertion::screenType), 0) << "no one sees a closed screen";

    h.power().state.lidClosed = false;
    h.advance(2);
    EXPECT_EQ(h.assertions().held(SleepAssertion::screenType), 1);

    // Turning the setting off drops the screen lock at once, with no pass, while the keep-awake
    // lock stays.
    model.setKeepScreenOn(false);
    EXPECT_EQ(h.assertions().held(SleepAssertion::screenType), 0);
    EXPECT_EQ(keepAwakeHeld(h), 1);
}

TEST(AppModelEvaluate, LidClosedModeIsWantedOnlyWithTheHelperEnabledInTheDirectEdition) {
    struct Case {
        const char *name;
        Edition edition;
        Status helper;
        bool wanted;
    };
    const Case cases[] = {
        {"not installed", Edition::direct, Status::notInstalled(), false},
        {"awaiting approval", Edition::direct, Status::needsApproval(), false},
        {"unavailable", Edition::direct, Status::unavailable("The helper is missing from this installation"),
         false},
        {"enabled", Edition::direct, Status::enabled(), true},
        {"app-store edition", Edition::appStore, Status::enabled(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h(AppHarness::Options{.edition = c.edition});
        h.helper().state = c.helper;
        AppModel &model = h.start();
        model.startManual(3600);
        h.runPending();

        // lidClosedMode is on by default, and no case turns it off; only whether it is acted on
        // changes.
        EXPECT_TRUE(model.settings().lidClosedMode) << "the user's setting is untouched";
        EXPECT_EQ(model.lidModeAvailable(), c.wanted);
        EXPECT_EQ(model.decision().disableLidSleep, c.wanted);
        // The helper is told to turn lid mode on once when wanted, and never otherwise.
        EXPECT_EQ(h.journal().count("helper.lidMode on"), c.wanted ? 1 : 0);
        if (c.edition == Edition::appStore) {
            // The App Store edition reports this fixed status instead of reading the helper.
            EXPECT_EQ(model.helperStatus(), Status::unavailable("Not in the App Store version"));
            EXPECT_EQ(h.helper().statusReads, 0) << "the sandboxed edition never asks the helper";
        }
    }
}

TEST(AppModelEvaluate, EveryPassRenewsTheLeaseAndAFalseHeartbeatAsksForLidModeAgain) {
    AppHarness h;
    h.helper().state = Status::enabled();
    AppModel &model = h.start();
    const std::vector<std::string> calls = {"helper.lidMode on", "helper.lidMode off", "helper.heartbeat"};

    model.startManual(3600);
    h.runPending();
    // The first pass turns lid mode on and then sends its first heartbeat.
    EXPECT_EQ(h.journal().only(calls), (std::vector<std::string>{"helper.lidMode on", "helper.heartbeat"}));

    h.journal().clear();
    // Two passes give two heartbeats with no lid-mode call, since the decision has not changed.
    h.advance(4);
    EXPECT_EQ(h.journal().only(calls), (std::vector<std::string>{"helper.heartbeat", "helper.heartbeat"}))
        << "an unchanged decision still renews the lease";

    h.journal().clear();
    // With answer false the heartbeat reports failure, and the same pass sends lidMode on again.
    h.helper().answer = false;
    h.advance(2);
    EXPECT_EQ(h.journal().only(calls), (std::vector<std::string>{"helper.heartbeat", "helper.lidMode on"}))
        << "one lid-mode call per failed heartbeat, whose own answer is ignored";

    h.journal().clear();
    model.stopManual(false);
    h.runPending();
    // Once Manual mode ends, lid mode is turned off and the pass sends no heartbeat.
    EXPECT_EQ(h.journal().only(calls), std::vector<std::string>{"helper.lidMode off"});
}

TEST(AppModelEvaluate, ASafetyStopIsNotifiedOnlyByThePassThatLetsTheComputerSleep) {
    struct Case {
        const char *name;
        bool agentWorking;
        bool alerts;
        std::vector<std::string> posted;
    };
    const Case cases[] = {
        {"manual mode", false, true, {"Battery at 10% (safety floor)."}},
        {"an agent at work", true, true, {"Battery at 10% (safety floor) while Claude Code was working."}},
        {"alerts off", true, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        // On battery at 50 %, above the floor, so Manual mode can keep the computer awake.
        h.power().state = PowerSnapshot{.onAC = false, .batteryPercent = 50};
        h.settings().setBool("agentOn", true);
        h.settings().setBool("safetyAlerts", c.alerts);
        AppModel &model = h.start();
        if (c.agentWorking) {
            model.tracker().apply(
                signal(AgentKind::claude, "c1", HookSignal::Kind::promptSubmitted, h.now()));
        }
        model.startManual(3600);
        ASSERT_TRUE(model.decision().keepAwake);

        // At 10 % the next pass stops at the battery floor, lets go of the lock and posts one
        // notice, naming the working agent when there is one.
        h.power().state.batteryPercent = 10;
        h.advance(2);
        EXPECT_EQ(model.decision().reason, Reason::batteryFloor(10));
        EXPECT_EQ(keepAwakeHeld(h), 0);
        EXPECT_EQ(h.notifier().posted, c.posted);
        h.advance(4);
        // Two more passes reach the same stop, and nothing further is posted.
        EXPECT_EQ(h.notifier().posted, c.posted) << "later passes with the same stop say nothing";
    }
}

TEST(AppModelEvaluate, AnUnchangedDecisionOrRowListIsNotPublishedAgain) {
    AppHarness h;
    h.settings().setBool("agentOn", true);
    AppModel &model = h.start();
    QSignalSpy decisions(&model, &AppModel::decisionChanged);
    QSignalSpy rows(&model, &AppModel::rowsChanged);

    // Five passes with Agent mode on and no session leave both the decision and the row list
    // unchanged, so neither signal fires.
    h.advance(10);
    EXPECT_EQ(decisions.count(), 0);
    EXPECT_EQ(rows.count(), 0);

    model.tracker().apply(signal(AgentKind::claude, "c1", HookSignal::Kind::promptSubmitted, h.now()));
    h.advance(2);
    EXPECT_EQ(decisions.count(), 1);
    // The new session changes both the decision and the rows once; the following passes repeat
    // them and stay silent.
    EXPECT_EQ(rows.count(), 1);
    h.advance(10);
    EXPECT_EQ(decisions.count(), 1);
    EXPECT_EQ(rows.count(), 1);
}

TEST(AppModelEvaluate, APassAsksOnceWhetherTheKeepAwakeLockStillHolds) {
    AppHarness h;
    AppModel &model = h.start();
    model.startManual(0);
    ASSERT_EQ(keepAwakeHeld(h), 1);
    const auto asksOverOnePass = [&] {
        // honouredAsks is the fake's running count of keep-awake asks it answered, so the
        // difference covers exactly one evaluate.
        const int before = h.assertions().honouredAsks(SleepAssertion::keepAwakeType);
        model.evaluate();
        return h.assertions().honouredAsks(SleepAssertion::keepAwakeType) - before;
    };

    // The steady pass of a computer kept awake: the answer decides both whether to ask logind again
    // and whether the refusal is shown.
    EXPECT_EQ(asksOverOnePass(), 1);
    EXPECT_FALSE(model.keepAwakeRefused());
}

TEST(AppModelEvaluate, TheHelperIsPolledEvery8SecondsOrOnEveryPassWhileApprovalIsAwaited) {
    AppHarness h;
    AppModel &model = h.start();
    int ready = 0;
    model.onHelperBecameReady = [&] { ++ready; };
    // Two reads at start: one for the installation state and one by the first pass.
    EXPECT_EQ(h.helper().statusReads, 2) << "start-up's installation state and the first pass read it";

    h.advance(8);
    // A read needs more than 8 s since the last one, so exactly 8 s adds none.
    EXPECT_EQ(h.helper().statusReads, 2) << "8 s is not more than 8 s";
    h.advance(2);
    EXPECT_EQ(h.helper().statusReads, 3);

    // While approval is awaited, every pass reads the status: 6 s is three passes, taking the
    // count from 3 to 6.
    h.awaitHelperApproval();
    h.helper().state = Status::needsApproval();
    h.advance(6);
    EXPECT_EQ(h.helper().statusReads, 6);
    EXPECT_EQ(model.helperStatus(), Status::needsApproval());
    EXPECT_EQ(ready, 0);

    // A helper-sourced error is set so the test can show that an enabled status clears it.
    model.setError(AppModel::AppError{
        AppModel::AppError::Source::of(AppModel::AppError::Source::Kind::helper), "Helper: refused"});
    h.helper().state = Status::enabled();
    h.advance(2);
    EXPECT_EQ(h.helper().statusReads, 7);
    // The read that finds the helper enabled fires onHelperBecameReady once.
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(model.error(), std::nullopt) << "an enabled helper clears the helper's error";

    h.advance(8);
    // After that, polling goes back to every 8 s, and exactly 8 s again adds no read.
    EXPECT_EQ(h.helper().statusReads, 7) << "back to every 8 s";
    EXPECT_EQ(ready, 1);
}

TEST(AppModelEvaluate, TheNapTokenIsHeldExactlyWhileAModeIsOn) {
    AppHarness h;
    AppModel &model = h.start();
    EXPECT_EQ(model.napActivity(), std::nullopt);

    model.setAgent(true);
    ASSERT_TRUE(model.napActivity());
    // The token's reason is fixed text; Agent mode alone is enough to take it.
    EXPECT_EQ(model.napActivity()->reason, "Pelimor is watching your agents");
    model.startManual(600);
    model.setAgent(false);
    // The token is released only when neither mode is on.
    EXPECT_TRUE(model.napActivity()) << "Manual mode is still on";
    model.stopManual(false);
    EXPECT_EQ(model.napActivity(), std::nullopt);
}

TEST(AppModelEvaluate, BusyAgentProcessesKeepSessionsWorkingAndAddSessionsSeenFromActivity) {
    AppHarness h;
    h.settings().setBool("agentOn", true);
    // Claude Code with hooks in one project, Aider without in another; both use CPU all along.
    h.processes().add(100, 1, "/usr/bin/claude", {"claude"}, "/src/shop");
    h.processes().add(200, 1, "/usr/bin/aider", {"aider"}, "/src/api");
    AppModel &model = h.start();
    model.tracker().apply(
        signal(AgentKind::claude, "c1", HookSignal::Kind::promptSubmitted, h.now(), "/src/shop"));

    // Well past the 900 s after which a session without news would stall.
    for (int step = 0; step < 100; ++step) {
        // One CPU second per 10 s step, over 100 steps (1000 s), which is longer than the 900 s
        // after which a silent session stalls.
        h.processes().processes[100].status->cpuSeconds += 1;
        h.processes().processes[200].status->cpuSeconds += 1;
        h.advance(10);
    }
    ASSERT_EQ(model.processes().size(), 2u);
    const std::vector<AgentSession> sessions = model.tracker().orderedSessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].state, AgentState::working) << "its busy process keeps the hooked session working";
    const auto aider =
        std::find_if(model.rows().begin(), model.rows().end(),
                     [](const AgentOverviewRow &row) { return row.agent == AgentKind::aider; });
    ASSERT_NE(aider, model.rows().end());
    EXPECT_EQ(aider->status, AgentStatus::working);
    // A session seen only from process activity is keyed by the agent and its pid.
    EXPECT_EQ(aider->sessionKey, "aider:activity:200");
    EXPECT_EQ(model.decision().reason, Reason::of(Reason::Kind::agentWorking));

    // The sandboxed edition sees no processes.
    AppHarness sandboxed(AppHarness::Options{.edition = Edition::appStore});
    sandboxed.processes().add(200, 1, "/usr/bin/aider", {"aider"}, "/src/api");
    sandboxed.start();
    sandboxed.advance(20);
    EXPECT_TRUE(sandboxed.model().processes().empty());
    // The sandboxed edition never reads a process's executable, so it finds no agent processes.
    EXPECT_EQ(sandboxed.processes().executableReads, 0);
}

TEST(AppModelEvaluate, OtherApplicationsHoldingASleepLockAreNamedOnceItIsFiveMinutesOld) {
    AppHarness h;
    h.processes().add(300, 1, "/usr/lib/firefox/firefox");
    h.processes().add(301, 1, "/usr/lib/systemd/systemd-inhibit-something");
    h.processes().add(302, 1, "/usr/bin/python3", {"python3", "fetch.py"});
    // Each entry carries the lock kinds, the holder, its reason, the mode, a number and the pid.
    // The list ends with a single entry for pid 300, even though Firefox appears twice and three
    // other entries hold sleep or idle locks.
    h.inhibitors().inhibitors = std::vector<platform::LogindInhibitor>{
        {"sleep:idle", "Firefox", "Playing video", "block", 1000, 300},
        {"idle", "systemd", "Updating", "block", 0, 301},
        {"sleep", "python3", "Downloading", "block", 1000, 302},
        {"sleep:idle", "Pelimor", "Pelimor: keeping the Mac awake", "block", 1000, 4242},
        {"sleep", "Firefox", "Saving", "delay", 1000, 300},
    };
    AppModel &model = h.start();
    const Date firstSeen = h.now();
    QSignalSpy changes(&model, &AppModel::otherKeepAwakeChanged);

    // 290 s is short of five minutes, so nothing is named yet; at 310 s Firefox is listed with the
    // time it was first seen, not the time it was listed.
    h.advance(290);
    EXPECT_TRUE(model.otherKeepAwake().empty());
    h.advance(20);
    EXPECT_EQ(model.otherKeepAwake(),
              (std::vector<OtherKeepAwake>{{300, "Firefox", firstSeen, std::nullopt}}));
    h.advance(30);
    // The passes over the next 30 s find the same list, so the change signal has fired only once.
    EXPECT_EQ(changes.count(), 1) << "an unchanged list is not published again";

    h.inhibitors().inhibitors->clear();
    // Once the locks are gone, the next pass empties the list.
    h.advance(10);
    EXPECT_TRUE(model.otherKeepAwake().empty());
}

TEST(AppModelEvaluate, AKeepAwakeTheSystemRefusesIsAskedForOnEveryPassAndNeverClaimed) {
    AppHarness h;
    h.settings().setBool("agentOn", true);
    // With grant false the fake refuses every keep-awake request, which is how the test models a
    // refusal by the system or an unreachable logind.
    h.assertions().grant = false;
    AppModel &model = h.start();
    const auto kinds = [&] {
        std::vector<ActivityEntry::Kind> list;
        for (const ActivityEntry &entry : model.logEntries()) {
            list.push_back(entry.kind);
        }
        return list;
    };
    using Kind = ActivityEntry::Kind;
    using ErrorKind = AppModel::AppError::Source::Kind;
    const auto refusalShown = [&] {
        return model.error() && model.error()->source == AppModel::AppError::Source::of(ErrorKind::keepAwake);
    };
    const MenuBarGlyph awakeGlyph{.agent = true};
    const auto report = [&](AppHarness &, AgentKind agent, const std::string &session,
                            HookSignal::Kind kind) {
        model.tracker().apply(signal(agent, session, kind, h.now()));
        model.evaluate();
    };
    // The system log is captured only for the first pass, to check the refusal line written there.
    platform::setSystemLogCapture(true);
    platform::clearCapturedSystemLog();

    report(h, AgentKind::claude, "c1", HookSignal::Kind::promptSubmitted);
    EXPECT_TRUE(model.decision().keepAwake);
    EXPECT_TRUE(model.keepAwakeRefused());
    EXPECT_FALSE(model.keptAwake());
    EXPECT_EQ(model.awakeSince(), std::nullopt);
    // The decision is to keep awake, but since no lock is held no log line and no awakeSince claim
    // it.
    EXPECT_TRUE(kinds().empty()) << "no line claims it is awake";
    ASSERT_TRUE(refusalShown());
    EXPECT_EQ(model.error()->message,
              "The computer is not being kept awake: the system refused Pelimor's sleep lock, or "
              "systemd-logind could not be reached. Pelimor keeps asking.");
    EXPECT_NE(platform::capturedSystemLog().find("Pelimor: could not keep the computer awake"),
              std::string::npos);
    platform::setSystemLogCapture(false);
    platform::clearCapturedSystemLog();
    EXPECT_NE(model.menuBarGlyph(), awakeGlyph);
    // The menu bar shows the paused glyph instead of the awake one while the lock is refused.
    EXPECT_TRUE(model.menuBarGlyph().paused);
    const int asked = keepAwakeAsks(h);

    h.advance(4);
    // Two passes in 4 s give two more asks.
    EXPECT_EQ(keepAwakeAsks(h), asked + 2) << "every pass asks again";
    model.setError(std::nullopt);
    h.advance(2);
    EXPECT_FALSE(refusalShown()) << "a dismissed refusal stays dismissed while it lasts";
    EXPECT_TRUE(model.keepAwakeRefused());

    // The agent finishes before any lock was held: nothing let the computer sleep.
    report(h, AgentKind::claude, "c1", HookSignal::Kind::sessionEnded);
    // Waiting past the late-event window and ten minutes more lets the ended session stop
    // counting, so nothing is wanted any longer.
    h.advance(AppModel::trackerConfig().lateEventWindow + 10 * 60);
    EXPECT_FALSE(model.decision().keepAwake);
    EXPECT_FALSE(model.keepAwakeRefused());
    EXPECT_TRUE(kinds().empty()) << "no allowed-sleep line for a lock never held";

    // The next run of work: refused again, then granted.
    report(h, AgentKind::claude, "c2", HookSignal::Kind::promptSubmitted);
    // A refusal that starts after the last one ended is shown again, even though the earlier one
    // was dismissed.
    EXPECT_TRUE(refusalShown()) << "a new refusal is shown again";
    h.assertions().grant = true;
    h.advance(2);
    EXPECT_EQ(keepAwakeHeld(h), 1);
    EXPECT_FALSE(model.keepAwakeRefused());
    EXPECT_TRUE(model.keptAwake());
    EXPECT_FALSE(refusalShown());
    // The pass that gets the lock sets awakeSince to its own time and logs keptAwake once.
    EXPECT_EQ(model.awakeSince(), h.now());
    EXPECT_EQ(kinds(), std::vector<Kind>{Kind::keptAwake});
    EXPECT_EQ(model.menuBarGlyph(), awakeGlyph);
    h.advance(2);
    EXPECT_EQ(kinds().size(), 1u);

    // The system drops it (logind went away): no line for that, the refusal shows, and the next
    // passes take it again once they can.
    h.assertions().dropAll();
    h.assertions().grant = false;
    h.advance(2);
    EXPECT_EQ(keepAwakeHeld(h), 0);
    EXPECT_EQ(model.awakeSince(), std::nullopt);
    EXPECT_TRUE(refusalShown());
    // Losing the lock adds no log line; the next successful pass logs keptAwake again.
    EXPECT_EQ(kinds().size(), 1u);
    h.assertions().grant = true;
    h.advance(2);
    EXPECT_EQ(keepAwakeHeld(h), 1);
    EXPECT_EQ(model.awakeSince(), h.now());
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::keptAwake, Kind::keptAwake}));

    model.setAgent(false);
    EXPECT_EQ(keepAwakeHeld(h), 0);
    // Turning Agent mode off releases the held lock and logs allowedSleep.
    EXPECT_EQ(kinds().back(), Kind::allowedSleep) << "a held lock let go is logged as ever";
}
