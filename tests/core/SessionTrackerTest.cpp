/*
 * Drives a SessionTracker through hook signals, clock ticks and activity notes, then checks each
 * session's state, the observer calls, the run history and what reaches the background-task
 * reader. The fixture wires a coordinator over one fake reader for Claude Code and an observer
 * that records each transition's key and previous state; tests clear that record just before the
 * action they check. Most signals come from the fixture's signal helper, so sessions run in
 * /work/proj and their runs are recorded under the project proj. Times are offsets in seconds from
 * t0, and the limits the tests lean on are a 900 s stall, a 10 s window for late tool events after
 * a turn ends, 1800 s retention of a done session and 21600 s abandonment.
 */
#include "PelimorCore/SessionTracker.h"

#include <gtest/gtest.h>

#include <functional>

using namespace pelimor;

namespace {

using Kind = HookSignal::Kind;

// A fixed base instant; every scripted time below is t0 plus seconds, so the worked numbers read
// as plain offsets.
const Date t0{1'800'000'000};

// Stands in for a background-task reader: the test sets the running tasks per session key, and
// forget and report only record their arguments so tests can check what the tracker sent.
class FakeReader : public BackgroundTaskReader {
public:
    std::map<std::string, std::vector<BackgroundTask>> running; ///< by session key
    // Returned with every reading and by the coordinator's clock lambda in the fixture; it starts
    // at t0 and no test changes it.
    Date lastWrite = t0;
    // Keys in the order the tracker asked to forget them, on removal or on session end.
    std::vector<std::string> forgotten;
    // One entry per report call: the task list and the session as it stood at that moment, stored
    // by value in the pair.
    std::vector<std::pair<std::vector<BackgroundTask>, AgentSession>> reports;

    // A session with no entry under its id yields no reading at all, which differs from an entry
    // holding an empty list; withTasks(0) uses the latter.
    std::optional<BackgroundTaskReading> read(const AgentSession &session) override {
        const auto found = running.find(session.id());
        if (found == running.end()) {
            return std::nullopt;
        }
        return BackgroundTaskReading{found->second, lastWrite};
    }
    void forget(const std::string &sessionKey) override { forgotten.push_back(sessionKey); }
    void report(const std::vector<BackgroundTask> &tasks, const AgentSession &session) override {
        reports.emplace_back(tasks, session);
    }
};

// What a step expects of the observer: whether it was called, and with which previous state; a
// call with no previous state is a creation.
struct Seen {
    bool called = false;
    std::optional<AgentState> previous;
    bool operator==(const Seen &) const = default;
};
const Seen nothing{};
const Seen created{true, std::nullopt};
Seen from(AgentState state) {
    return Seen{true, state};
}

// Builds count tasks named task0, task1 and so on, all running npm test, so two calls with the
// same count compare equal.
std::vector<BackgroundTask> tasks(int count) {
    std::vector<BackgroundTask> list;
    for (int i = 0; i < count; ++i) {
        list.push_back(BackgroundTask{"task" + std::to_string(i), std::nullopt, "npm test"});
    }
    return list;
}

// A tracker with a coordinator over one fake Claude Code reader and an observer that keeps every call.
class SessionTrackerTest : public ::testing::Test {
protected:
    // The fake is moved into the coordinator, which owns it from then on; reader keeps a raw
    // pointer so tests can still set and inspect it.
    SessionTrackerTest() {
        auto fake = std::make_unique<FakeReader>();
        reader = fake.get();
        BackgroundTasks::Readers readers;
        readers.emplace(AgentKind::claude, std::move(fake));
        tracker.backgroundTasks =
            std::make_unique<BackgroundTasks>(std::move(readers), [this] { return reader->lastWrite; });
        // Records every transition as key and previous state; the previous state is empty when the
        // transition created the session.
        tracker.onTransition = [this](const AgentSession &session, std::optional<AgentState> previous) {
            seen.emplace_back(session.id(), previous);
        };
    }

    // Only kind, time, id and agent vary; the cwd is /work/proj, which is why run records name the
    // project proj, and the optional fields start empty for tests to fill.
    static HookSignal signal(Kind kind, Date at, std::string id = "s", AgentKind agent = AgentKind::claude) {
        return HookSignal{agent,        std::move(id), kind,         "",           "/work/proj",
                          std::nullopt, std::nullopt,  std::nullopt, std::nullopt, at};
    }
    // Returns null when no session is kept under the key, which is how tests observe removal.
    const AgentSession *find(const std::string &key) const {
        const auto found = tracker.sessions().find(key);
        return found == tracker.sessions().end() ? nullptr : &found->second;
    }

    // Built with the default config and a UTC calendar; the constructor body then installs the
    // coordinator and the observer.
    SessionTracker tracker{SessionTracker::Config{}, nullptr, [] { return Calendar("UTC"); }};
    FakeReader *reader = nullptr;
    std::vector<std::pair<std::string, std::optional<AgentState>>> seen;
};

TEST_F(SessionTrackerTest, LifecycleScript) {
    // Each step acts at t0 + at; the loop then checks the session's presence and state, one
    // observer call or none, and any extra check. All steps share one session, so each starts from
    // what the previous step left.
    struct Step {
        const char *what;
        TimeInterval at;
        std::function<void(Date)> act;
        std::optional<AgentState> state; ///< none: no session under the key afterwards
        Seen observed;
        std::function<void(const AgentSession *)> check = {};
    };
    // Builds an action that sends one signal of the given kind at the step's time, letting adjust
    // fill fields such as the message first.
    const auto send = [this](Kind kind, std::function<void(HookSignal &)> adjust = {}) {
        return [this, kind, adjust](Date at) {
            HookSignal s = signal(kind, at);
            if (adjust) {
                adjust(s);
            }
            tracker.apply(s);
        };
    };
    const auto tick = [this](Date at) { tracker.tick(at); };
    // Reports activity straight under the key, as transcript growth would, without any hook
    // signal.
    const auto note = [this](Date at) { tracker.noteActivity("claude:s", at); };
    // Sets what the fake reader says runs for the session; it takes effect when the tracker next
    // asks.
    const auto withTasks = [this](int count) { reader->running["claude:s"] = tasks(count); };
    using S = AgentState;

    // The late-event window is half-open: 5 s after the stop a tool event only updates
    // lastActivity, while exactly 10 s after it the turn revives. The stall likewise needs
    // idleness strictly past 900 s: 1030 − 130 = 900 stays working, 1030.5 stalls.
    const Step steps[] = {
        {"session start creates a done session", 0, send(Kind::sessionStarted), S::done, created,
         [](const AgentSession *s) { EXPECT_FALSE(s->turnStartedAt); }},
        {"prompt opens a turn", 10, send(Kind::promptSubmitted), S::working, from(S::done),
         [](const AgentSession *s) { EXPECT_EQ(s->turnStartedAt, t0 + 10); }},
        {"permission request", 70, send(Kind::needsInput), S::waitingOnUser, from(S::working)},
        {"tool runs after the answer", 100, send(Kind::activity), S::working, from(S::waitingOnUser)},
        {"turn ends: 60 + 20 s worked", 120, send(Kind::turnStopped), S::done, from(S::working),
         [this](const AgentSession *s) {
             // Working time counts 10 → 70 and 100 → 120 but not the 30 s spent waiting on the
             // answer: 60 + 20 = 80.
             EXPECT_EQ(s->workingSeconds, 80);
             EXPECT_FALSE(s->turnStartedAt);
             EXPECT_EQ(s->turnWorkingSeconds, 0);
             ASSERT_EQ(tracker.history().size(), 1u);
             // The run is recorded once, when the turn closes, spanning prompt to stop with the
             // outcome done.
             EXPECT_EQ(tracker.history().back(),
                       (RunRecord{AgentKind::claude, "proj", t0 + 10, t0 + 120, 80, S::done}));
         }},
        {"late tool event 5 s after the end", 125, send(Kind::activity), S::done, nothing,
         [](const AgentSession *s) { EXPECT_EQ(s->lastActivity, t0 + 125); }},
        {"tool event 10 s after the end revives", 130, send(Kind::activity), S::working, from(S::done),
         [](const AgentSession *s) { EXPECT_EQ(s->turnStartedAt, t0 + 130); }},
        {"idle exactly the stall limit", 1030, tick, S::working, nothing},
        {"idle past the stall limit", 1030.5, tick, S::stalled, from(S::working)},
        {"transcript growth revives", 1031, note, S::working, from(S::stalled)},
        {"usage limit for 7 hours", 1100,
         send(Kind::quotaLimited,
              [](HookSignal &s) { s.message = "Usage limit reached · resets in 7 hours"; }),
         S::waitingOnQuota, from(S::working),
         [](const AgentSession *s) { EXPECT_EQ(s->quotaResetAt, t0 + 1100 + 7 * 3600); }},
        {"notification while held", 4700,
         send(Kind::needsInput, [](HookSignal &s) { s.message = "Claude is waiting for your input"; }),
         S::waitingOnQuota, nothing,
         [](const AgentSession *s) {
             // The notice refreshes lastActivity but neither changes the state nor replaces the
             // limit message while the hold lasts.
             EXPECT_EQ(s->lastActivity, t0 + 4700);
             EXPECT_EQ(s->message, "Usage limit reached · resets in 7 hours");
         }},
        {"turn end while held", 4800, send(Kind::turnStopped), S::waitingOnQuota, nothing},
        {"idle past abandonment, still before reset + 1 h", 4800 + 21600 + 1, tick, S::waitingOnQuota,
         nothing},
        {"repeated session start clears the reset", 26402, send(Kind::sessionStarted), S::waitingOnQuota,
         nothing, [](const AgentSession *s) { EXPECT_FALSE(s->quotaResetAt); }},
        {"no longer held: abandoned", 26402 + 21600 + 1, tick, std::nullopt, nothing,
         [this](const AgentSession *) {
             // Worked time is 130 → 1030.5 up to the stall (900.5 s) plus 1031 → 1100 after the
             // revival (69 s); stalled and held time add nothing. The run ends at 26402 + 21600 +
             // 1 = 48003 and keeps the state it had then.
             EXPECT_EQ(tracker.history().back(), (RunRecord{AgentKind::claude, "proj", t0 + 130, t0 + 48003,
                                                            900.5 + 69, S::waitingOnQuota}));
             // Abandonment came only now: the reset at 1100 + 7 h = 26300 shielded the held
             // session until 29900, and the session start at 26402 cleared the reset and restarted
             // the idle clock.
             EXPECT_EQ(reader->forgotten, std::vector<std::string>{"claude:s"});
         }},
        {"a new prompt", 50000, send(Kind::promptSubmitted), S::working, created},
        {"turn ends with two tasks running", 50060,
         [&](Date at) {
             // Tasks are set before the stop so the tracker finds them when it asks at the turn's
             // end.
             withTasks(2);
             send(Kind::turnStopped)(at);
         },
         S::working, nothing,
         [](const AgentSession *s) {
             // With tasks running the turn stays working and the summary counts them; a later step
             // shows that a single task is named by its command instead.
             EXPECT_EQ(s->activitySummary, "2 background tasks running");
             EXPECT_EQ(s->activityAt, t0 + 50060);
             EXPECT_EQ(s->backgroundTasks, tasks(2));
         }},
        {"tasks still running, long idle", 50060 + 2000, tick, S::working, nothing},
        {"tasks gone", 52100,
         [&](Date at) {
             // Emptying the list and ticking lets the held turn close as done, even though the
             // idleness has long passed the stall limit.
             withTasks(0);
             tick(at);
         },
         S::done, from(S::working),
         [this](const AgentSession *s) {
             // Worked time 2100 covers the whole span 50000 → 52100, including the wait on tasks
             // after the stop.
             EXPECT_EQ(s->activitySummary, "Finished");
             EXPECT_EQ(s->activityAt, t0 + 52100);
             EXPECT_EQ(tracker.history().back(),
                       (RunRecord{AgentKind::claude, "proj", t0 + 50000, t0 + 52100, 2100, S::done}));
         }},
        {"next turn", 52200, send(Kind::promptSubmitted), S::working, from(S::done)},
        {"ends with one task", 52210,
         [&](Date at) {
             withTasks(1);
             send(Kind::turnStopped)(at);
         },
         S::working, nothing, [](const AgentSession *s) { EXPECT_EQ(s->activitySummary, "npm test"); }},
        {"repeated session start clears the tasks", 52220, send(Kind::sessionStarted), S::working, nothing,
         [](const AgentSession *s) { EXPECT_TRUE(s->backgroundTasks.empty()); }},
    };

    // Each step clears the observer record first, so its expectations see only its own calls.
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        seen.clear();
        step.act(t0 + step.at);
        const AgentSession *session = find("claude:s");
        // A step whose state is empty expects no session under the key afterwards.
        ASSERT_EQ(session != nullptr, step.state.has_value());
        if (session) {
            EXPECT_EQ(session->state, *step.state);
        }
        if (step.observed.called) {
            // An observed step expects exactly one call, so two transitions in one step would fail
            // here.
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].second, step.observed.previous);
        } else {
            EXPECT_TRUE(seen.empty());
        }
        if (step.check) {
            step.check(session);
        }
    }
}

TEST_F(SessionTrackerTest, FirstSignalOfEachKindCreatesTheSession) {
    struct Case {
        Kind kind;
        AgentState state;
        bool turnOpen;
        const char *id;
    };
    // Signals that imply a turn in progress open one at the signal's time; session start, give-up
    // and stop create a session already done with no turn.
    const Case cases[] = {
        {Kind::sessionStarted, AgentState::done, false, "start"},
        {Kind::promptSubmitted, AgentState::working, true, "prompt"},
        {Kind::activity, AgentState::working, true, "tool"},
        {Kind::needsInput, AgentState::waitingOnUser, true, "ask"},
        {Kind::quotaLimited, AgentState::waitingOnQuota, true, "limit"},
        {Kind::quotaResumed, AgentState::working, true, "resume"},
        {Kind::quotaWontResume, AgentState::done, false, "giveup"},
        {Kind::turnStopped, AgentState::done, false, "stop"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const std::string id(c.id);
        seen.clear();
        HookSignal s = signal(c.kind, t0, id);
        // A distinct transcript path per case shows that the creating signal's path is kept on the
        // session.
        s.transcriptPath = "/t/" + id + ".jsonl";
        tracker.apply(s);
        const AgentSession *session = find("claude:" + id);
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->state, c.state);
        EXPECT_EQ(session->turnStartedAt.has_value(), c.turnOpen);
        EXPECT_EQ(session->startedAt, t0);
        EXPECT_EQ(session->cwd, "/work/proj");
        EXPECT_EQ(session->transcriptPath, s.transcriptPath);
        // Creation reports a single call with no previous state.
        EXPECT_EQ(seen, (decltype(seen){{"claude:" + id, std::nullopt}}));
    }
    // Nothing was open to record: a session created done never had a turn.
    EXPECT_TRUE(tracker.history().empty());
}

TEST_F(SessionTrackerTest, LateEventWindowFollowsOnlyAnEndedTurn) {
    // Each script runs on its own key; the last tool event comes 1 s after the step before it.
    struct Case {
        const char *what;
        std::vector<Kind> before;
        AgentState state;
    };
    const Case cases[] = {
        // A job run without a prompt event: its tools are the work, not the tail of a turn.
        {"start", {Kind::sessionStarted}, AgentState::working},
        {"start, start again", {Kind::sessionStarted, Kind::sessionStarted}, AgentState::working},
        {"start, prompt, stop",
         {Kind::sessionStarted, Kind::promptSubmitted, Kind::turnStopped},
         AgentState::done},
        {"stop of a session not seen before", {Kind::turnStopped}, AgentState::done},
        {"limit, gives up", {Kind::quotaLimited, Kind::quotaWontResume}, AgentState::done},
    };
    // A fresh id per case keeps each script on its own session.
    int key = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = "droid" + std::to_string(key++);
        Date at = t0;
        // Signals come one second apart, so the final tool event lands 1 s after the last scripted
        // signal, inside the 10 s window whenever that signal was a stop.
        for (Kind kind : c.before) {
            tracker.apply(signal(kind, at, id, AgentKind::droid));
            at = at + 1;
        }
        seen.clear();
        tracker.apply(signal(Kind::activity, at, id, AgentKind::droid));
        const AgentSession *session = find("droid:" + id);
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->state, c.state);
        // A session that was only started has the tool event open a turn at its own time, reported
        // as a move from done; after a stop or a give-up the event is late and nothing is
        // reported.
        if (c.state == AgentState::working) {
            EXPECT_EQ(session->turnStartedAt, at);
            EXPECT_EQ(seen, (decltype(seen){{"droid:" + id, AgentState::done}}));
        } else {
            EXPECT_TRUE(seen.empty());
        }
    }

    // Once a started session has ended a turn, the window covers it like any other.
    tracker.apply(signal(Kind::sessionStarted, t0, "later", AgentKind::droid));
    tracker.apply(signal(Kind::activity, t0 + 1, "later", AgentKind::droid));
    tracker.apply(signal(Kind::turnStopped, t0 + 30, "later", AgentKind::droid));
    tracker.apply(signal(Kind::activity, t0 + 31, "later", AgentKind::droid));
    // The stop at 30 ends a turn, so the event one second later falls in the window and leaves the
    // session done.
    EXPECT_EQ(find("droid:later")->state, AgentState::done);
}

TEST_F(SessionTrackerTest, SessionEndRecordsTheOpenTurnAndForgetsEvenUnknownKeys) {
    tracker.apply(signal(Kind::promptSubmitted, t0));
    tracker.apply(signal(Kind::needsInput, t0 + 30));
    tracker.apply(signal(Kind::activity, t0 + 50));
    seen.clear();
    // Ending removes the session without any observer call.
    tracker.apply(signal(Kind::sessionEnded, t0 + 65));

    EXPECT_EQ(find("claude:s"), nullptr);
    EXPECT_TRUE(seen.empty());
    // Worked time: 0 → 30 before the question plus 50 → 65 after the answer, 30 + 15 = 45; the
    // outcome is the state at the end, working.
    EXPECT_EQ(tracker.history(), (std::vector<RunRecord>{{AgentKind::claude, "proj", t0, t0 + 65, 30 + 15,
                                                          AgentState::working}}));

    // An end for a key never seen still has the reader forget it, but adds no record.
    tracker.apply(signal(Kind::sessionEnded, t0 + 70, "never-seen"));
    EXPECT_EQ(reader->forgotten, (std::vector<std::string>{"claude:s", "claude:never-seen"}));
    EXPECT_EQ(tracker.history().size(), 1u);
    EXPECT_TRUE(tracker.sessions().empty());
}

TEST_F(SessionTrackerTest, UsageLimitHoldEndsAtTheReset) {
    HookSignal limit = signal(Kind::quotaLimited, t0);
    limit.message = "You've hit your limit · resets in 2 hours";
    tracker.apply(limit);
    // The reset time is read from the message text: two hours after the signal.
    EXPECT_EQ(find("claude:s")->quotaResetAt, t0 + 7200);

    // Once the reset has passed, a waiting notice is news again.
    tracker.apply(signal(Kind::needsInput, t0 + 7200));
    // At the reset time itself the hold no longer swallows the notice, and the recorded reset time
    // stays.
    EXPECT_EQ(find("claude:s")->state, AgentState::waitingOnUser);
    EXPECT_EQ(find("claude:s")->quotaResetAt, t0 + 7200);

    // A limit notice without text drops the earlier reset time.
    tracker.apply(limit);
    // This one carries no message, so the reset time set by the line before is dropped.
    tracker.apply(signal(Kind::quotaLimited, t0 + 7300));
    EXPECT_EQ(find("claude:s")->state, AgentState::waitingOnQuota);
    EXPECT_FALSE(find("claude:s")->quotaResetAt);
}

TEST_F(SessionTrackerTest, AbandonmentSparesAUsageLimitWaitUntilAnHourAfterTheReset) {
    // A short abandonment limit shows the shield: 600 s alone would remove the session long before
    // the reset.
    tracker.config.abandonAfter = 600;
    HookSignal limit = signal(Kind::quotaLimited, t0);
    limit.message = "limit reached, try again in 1h";
    tracker.apply(limit);

    // The reset is 3600 s after t0 and the shield lasts one hour more, to 7200; one second before
    // that, the session is kept.
    tracker.tick(t0 + 3600 + 3599);
    ASSERT_NE(find("claude:s"), nullptr);
    // At exactly reset + 1 h the shield is over and the long-idle held session is abandoned.
    tracker.tick(t0 + 3600 + 3600);
    EXPECT_EQ(find("claude:s"), nullptr);
    EXPECT_EQ(tracker.history().back().outcome, AgentState::waitingOnQuota);
}

TEST_F(SessionTrackerTest, TimedRemovals) {
    // Liveness: removed, recorded, forgotten, never observed.
    tracker.apply(signal(Kind::promptSubmitted, t0, "dead"));
    tracker.apply(signal(Kind::promptSubmitted, t0, "alive"));
    seen.clear();
    // The predicate tells which sessions are alive; the dead one is removed at once, recorded with
    // 20 s worked and forgotten, with no observer call.
    tracker.tick(t0 + 20, [](const AgentSession &s) { return s.sessionID != "dead"; });
    EXPECT_EQ(find("claude:dead"), nullptr);
    EXPECT_NE(find("claude:alive"), nullptr);
    EXPECT_EQ(tracker.history().back(),
              (RunRecord{AgentKind::claude, "proj", t0, t0 + 20, 20, AgentState::working}));
    EXPECT_EQ(reader->forgotten, std::vector<std::string>{"claude:dead"});
    EXPECT_TRUE(seen.empty());

    // Abandonment is strict: exactly the limit stays.
    tracker.apply(signal(Kind::needsInput, t0 + 100, "alive"));
    // 21600 s of idleness is not yet past the limit; half a second more is.
    tracker.tick(t0 + 100 + 21600);
    EXPECT_NE(find("claude:alive"), nullptr);
    tracker.tick(t0 + 100 + 21600.5);
    EXPECT_EQ(find("claude:alive"), nullptr);
    EXPECT_EQ(tracker.history().back().outcome, AgentState::waitingOnUser);
}

TEST_F(SessionTrackerTest, DoneSessionIsDroppedAfterRetentionWithoutAnotherRecord) {
    tracker.apply(signal(Kind::promptSubmitted, t0));
    tracker.apply(signal(Kind::turnStopped, t0 + 10));
    ASSERT_EQ(tracker.history().size(), 1u);

    // Retention counts from the stop at 10, and exactly 1800 s keeps the session; the removal adds
    // no second record because the turn was already recorded.
    tracker.tick(t0 + 10 + 1800);
    ASSERT_NE(find("claude:s"), nullptr);
    tracker.tick(t0 + 10 + 1800.5);
    EXPECT_EQ(find("claude:s"), nullptr);
    EXPECT_EQ(tracker.history().size(), 1u);
    EXPECT_EQ(reader->forgotten, std::vector<std::string>{"claude:s"});
}

TEST_F(SessionTrackerTest, OneTickCanRemoveEverySession) {
    for (int i = 0; i < 50; ++i) {
        // Odd ids open a turn; even ids are only started, and so done.
        tracker.apply(signal(i % 2 ? Kind::promptSubmitted : Kind::sessionStarted, t0, std::to_string(i)));
    }
    // At 30000 s each working session is past abandonment and each done one past retention; only
    // the 25 with an open turn add records.
    tracker.tick(t0 + 30000);
    EXPECT_TRUE(tracker.sessions().empty());
    EXPECT_EQ(tracker.history().size(), 25u);
}

TEST_F(SessionTrackerTest, TurnEndReportsTasksToTheReaderOfItsAgentOnly) {
    HookSignal limit = signal(Kind::quotaLimited, t0);
    limit.message = "resets in 1h";
    tracker.apply(limit);
    HookSignal stop = signal(Kind::turnStopped, t0 + 10);
    // An empty list is still a list, and it is what lets a turn end report to the reader.
    stop.backgroundTasks = std::vector<BackgroundTask>{};
    stop.activity = "Wrapping up";
    tracker.apply(stop); // held: nothing reaches the reader
    EXPECT_TRUE(reader->reports.empty());

    // Resuming lifts the hold, so the same stop now reaches the reader once.
    tracker.apply(signal(Kind::quotaResumed, t0 + 20));
    tracker.apply(stop);
    ASSERT_EQ(reader->reports.size(), 1u);
    const AgentSession &reported = reader->reports[0].second;
    EXPECT_TRUE(reader->reports[0].first.empty());
    // The reported session carries no reset time and has the stop's activity as its summary.
    EXPECT_FALSE(reported.quotaResetAt);
    EXPECT_EQ(reported.activitySummary, "Wrapping up");
    EXPECT_EQ(reported.state, AgentState::working); // the transition comes after the report

    // No list in the payload: no report, but the reader is still asked what runs.
    tracker.apply(signal(Kind::promptSubmitted, t0 + 30));
    // A stop without a task list sends no report.
    tracker.apply(signal(Kind::turnStopped, t0 + 40));
    EXPECT_EQ(reader->reports.size(), 1u);

    // An agent without a reader never reaches one.
    HookSignal codex = stop;
    // The fake lists tasks under codex:s, but no reader is registered for codex, so nothing is
    // reported and the turn ends done.
    codex.agent = AgentKind::codex;
    reader->running["codex:s"] = tasks(2);
    tracker.apply(codex);
    EXPECT_EQ(reader->reports.size(), 1u);
    EXPECT_EQ(find("codex:s")->state, AgentState::done);
}

TEST(SessionTrackerAlone, WorksWithoutCoordinatorOrObserver) {
    SessionTracker tracker;
    // A default-built tracker has these four limits, the same ones the fixture's tracker uses.
    EXPECT_EQ(tracker.config, (SessionTracker::Config{900, 10, 1800, 21600}));
    HookSignal stop{AgentKind::codex,
                    "a",
                    Kind::turnStopped,
                    "Stop",
                    std::nullopt,
                    std::nullopt,
                    std::nullopt,
                    std::nullopt,
                    std::vector<BackgroundTask>{{"x"}},
                    t0};
    // Without a coordinator the listed task does not keep the turn open, and the stop leaves the
    // session done.
    tracker.apply(stop);
    EXPECT_EQ(tracker.sessions().at("codex:a").state, AgentState::done);
    // A signal given only agent, id and kind is enough to end the session.
    tracker.apply(HookSignal{AgentKind::codex, "a", Kind::sessionEnded});
    EXPECT_TRUE(tracker.sessions().empty());
}

TEST_F(SessionTrackerTest, OrderAndAggregate) {
    // With no sessions there is no aggregate state.
    EXPECT_EQ(tracker.aggregateState(), std::nullopt);
    // Keys sort as a, b, c, d, e in the table; priority then start decides, ties keep the table order.
    tracker.apply(signal(Kind::sessionStarted, t0 + 5, "a"));  // done
    tracker.apply(signal(Kind::quotaLimited, t0 + 1, "b"));    // waitingOnQuota
    tracker.apply(signal(Kind::promptSubmitted, t0 + 9, "c")); // working, later start
    tracker.apply(signal(Kind::promptSubmitted, t0 + 2, "d")); // working, earlier start
    tracker.apply(signal(Kind::sessionStarted, t0 + 5, "e"));  // done, same start as a
    tracker.apply(signal(Kind::needsInput, t0 + 1, "f"));      // waitingOnUser
    std::vector<std::string> order;
    // Sessions sort by state: working, then waiting on the user, waiting on quota, done; within a
    // state the earlier start comes first, so d at 2 precedes c at 9, and a and e tie on both and
    // keep their key order.
    for (const AgentSession &s : tracker.orderedSessions()) {
        order.push_back(s.sessionID);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"d", "c", "f", "b", "a", "e"}));
    EXPECT_EQ(tracker.aggregateState(), AgentState::working);
}

TEST_F(SessionTrackerTest, HistoryKeepsTheNewest200) {
    for (int i = 0; i < 201; ++i) {
        tracker.apply(signal(Kind::promptSubmitted, t0 + i));
        // Each turn starts at i and stops half a second later, so 201 records are made and the
        // first, started at t0, is dropped.
        tracker.apply(signal(Kind::turnStopped, t0 + i + 0.5));
    }
    ASSERT_EQ(tracker.history().size(), 200u);
    EXPECT_EQ(tracker.history().front().startedAt, t0 + 1);
    EXPECT_EQ(tracker.history().back().startedAt, t0 + 200);

    tracker.clearHistory();
    EXPECT_TRUE(tracker.history().empty());
    const auto run = [](int n) {
        return RunRecord{AgentKind::codex, std::nullopt, Date{double(n)}, Date{double(n)}};
    };
    std::vector<RunRecord> held;
    for (int i = 0; i < 100; ++i) {
        held.push_back(run(1000 + i));
    }
    // The 100 held records go in first; the 150 restored next are placed before them, and the 250
    // in total lose their 50 oldest from the front.
    tracker.restoreHistory(held);
    std::vector<RunRecord> restored;
    for (int i = 0; i < 150; ++i) {
        restored.push_back(run(i));
    }
    tracker.restoreHistory(restored);
    ASSERT_EQ(tracker.history().size(), 200u);
    EXPECT_EQ(tracker.history().front(), run(50));
    EXPECT_EQ(tracker.history()[99], run(149));
    EXPECT_EQ(tracker.history().back(), run(1099));
}

} // namespace

namespace {

// A payload may carry a message of megabytes; a session keeps only what the waiting note shows,
// cut at a character boundary, while the usage-limit reset is still read from the whole text.
TEST_F(SessionTrackerTest, ASessionKeepsABoundedMessage) {
    HookSignal waiting = signal(Kind::needsInput, t0, "big");
    // A two-byte character straddles the limit, so a byte cut would split it.
    waiting.message =
        std::string(SessionTracker::messageLimit - 1, 'a') + "\u00e9" + std::string(500'000, 'b');
    // What is kept is messageLimit − 1 bytes of a followed by an ellipsis: the two-byte é would
    // cross the limit, so it and everything after it go.
    tracker.apply(waiting);
    const AgentSession *session = find("claude:big");
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(*session->message, std::string(SessionTracker::messageLimit - 1, 'a') + "\u2026");

    HookSignal shortOne = signal(Kind::needsInput, t0 + 1, "big");
    shortOne.message = "Allow the edit?";
    tracker.apply(shortOne);
    // A later short message replaces the kept one whole.
    EXPECT_EQ(*find("claude:big")->message, "Allow the edit?");

    HookSignal limited = signal(Kind::quotaLimited, t0 + 2, "quota");
    // The reset phrase sits 100000 bytes in, far beyond what is kept, yet the reset is still
    // found.
    limited.message = std::string(100'000, 'x') + " You've hit your limit · resets in 2 hours";
    tracker.apply(limited);
    // The kept text may exceed the limit only by the three bytes of the ellipsis.
    EXPECT_LE(find("claude:quota")->message->size(), SessionTracker::messageLimit + 3);
    EXPECT_EQ(find("claude:quota")->quotaResetAt, t0 + 2 + 7200);
}

// The timed rules walk the table once; an observer that changes the table while they run (as the
// controller's may) is called after the walk, in order, and breaks nothing.
TEST_F(SessionTrackerTest, AnObserverThatChangesTheTableDuringTheTimedRules) {
    for (int i = 0; i < 6; ++i) {
        tracker.apply(signal(Kind::promptSubmitted, t0, std::to_string(i)));
    }
    seen.clear();
    tracker.onTransition = [this](const AgentSession &session, std::optional<AgentState> previous) {
        seen.emplace_back(session.id(), previous);
        // Only the stall calls act; the creations they cause report no previous state and return
        // at once.
        if (previous != AgentState::working) {
            return;
        }
        // Ends a session and starts a new one from inside the callback.
        tracker.apply(signal(Kind::sessionEnded, t0 + 901, "4"));
        tracker.apply(signal(Kind::promptSubmitted, t0 + 901, "new" + session.sessionID));
    };
    tracker.tick(t0 + 901);
    // Each stall call is followed directly by the creation it caused, so stalls sit at even
    // positions, session 4's included although it was ended by then.
    ASSERT_EQ(seen.size(), 6u + 6u) << "six stalls, then each new session's creation";
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(seen[static_cast<std::size_t>(i * 2)],
                  std::make_pair("claude:" + std::to_string(i), std::optional(AgentState::working)));
    }
    EXPECT_EQ(find("claude:4"), nullptr);
    EXPECT_EQ(find("claude:new0")->state, AgentState::working);
    // The sessions created inside the callbacks are working at the tick's time and are not stalled
    // by the same walk.
    EXPECT_EQ(find("claude:1")->state, AgentState::stalled);
}

} // namespace
