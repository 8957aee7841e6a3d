// The hook intake alone, on a fake listener, queue and clock: what it tells its owner, when it asks
// for a pass, and which sessions it ends when their agent process is gone.

#include "PelimorApp/HookIntake.h"
#include "platform/proc/FakeProcessTable.h"
#include "tests/app/support/AppFakes.h"
#include "tests/app/support/FakeClock.h"
#include "tests/app/support/FakeMainQueue.h"
#include "tests/app/support/FakeSettingsStore.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

// The namespace the intake is told is its own; identities carrying it are looked up in the fake
// table, and those carrying any other are not.
constexpr std::uint64_t pidNamespace = 4026531836;
// Claude Code as process 100, started 1000 s after boot; 100000 ticks of a hundredth of a second.
constexpr ProcessIdentity claudeProcess{100, 100000, pidNamespace};

// Builds a minimal hook body from the event and session names as they are, unescaped, so neither
// may hold a quote or a backslash.
std::string claude(std::string_view event, std::string_view session = "s1") {
    return R"({"hook_event_name":")" + std::string(event) + R"(","session_id":")" + std::string(session) +
           R"("})";
}

/// An intake on fakes whose owner writes down what it was told: "failed <message>", "ready",
/// "delivered <agent>" and "pass".
struct Bench {
    // Holds the hook-token path handed to the intake.
    TempFolder root;
    // The fake listeners record their starts and stops here, so the tests count "listener.start"
    // and "listener.stop".
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(Date{1'772'614'800});
    // The queue runs posted work against the same fake clock, so work deferred to a later time
    // waits until the queue is advanced past it.
    std::shared_ptr<FakeMainQueue> queue = std::make_shared<FakeMainQueue>(clock);
    std::shared_ptr<platform::FakeProcessTable> processes = std::make_shared<platform::FakeProcessTable>();
    // Every listener made is handed this, and while it is set that listener's start fails with it
    // as the message.
    std::optional<std::string> startError;
    // The listener made last, or null once that one is destroyed; the tests drive deliveries and
    // failures through it.
    FakeHookListener *listener = nullptr;
    std::vector<std::string> told;
    AppServices services;
    SessionTracker tracker;
    std::unique_ptr<HookIntake> intake;

    explicit Bench(bool isDevRun = false) {
        services.clock = clock;
        services.queue = queue;
        services.settings = std::make_shared<FakeSettingsStore>();
        services.processes = processes;
        // In this bench, gone means the pid is missing from the fake table, so a pid reused by a
        // later process does not count as gone, and only the start time in the identity can tell
        // that case apart.
        services.processIsGone = [processes = processes](std::int32_t pid) {
            return !processes->processes.contains(pid);
        };
        services.pidNamespace = pidNamespace;
        services.isDevRun = isDevRun;
        services.hookTokenURL = root.path() / "hook-token";
        // Each start or retry of the intake comes through here and replaces the pointer with the
        // new listener.
        services.makeHookListener = [this](std::uint16_t port, HookListener::FailureCallback onFailure,
                                           HookListener::Handler handler) {
            auto made = std::make_unique<FakeHookListener>(port, std::move(onFailure), std::move(handler),
                                                           journal, startError);
            listener = made.get();
            // A listener destroyed after its replacement was made must not null the pointer to the
            // replacement, so only the current one clears it.
            made->onDestroyed = [this](FakeHookListener *gone) {
                if (listener == gone) {
                    listener = nullptr;
                }
            };
            return made;
        };
        // Declared last among the members, the intake is destroyed before the tracker, services
        // and clock it was built on.
        intake = std::make_unique<HookIntake>(
            services, tracker,
            HookIntake::Owner{
                .listenerFailed = [this](const std::string &message) { told.push_back("failed " + message); },
                .listenerReady = [this] { told.push_back("ready"); },
                .delivered =
                    [this](AgentKind agent) { told.push_back("delivered " + std::string(rawValue(agent))); },
                .evaluate =
                    [this] {
                        // The owner's pass marks its start and end at the same instant, so the
                        // interval to the next pass counts from now.
                        told.push_back("pass");
                        intake->passStarted(clock->now());
                        intake->passEnded(clock->now());
                    },
            });
    }

    // The listener's handler only posts its work, so the queue has to run before the intake or the
    // tracker shows the event.
    void deliver(std::string body, std::optional<ProcessIdentity> process = std::nullopt) {
        ASSERT_NE(listener, nullptr);
        listener->deliver(AgentKind::claude, std::move(body), process);
        queue->runPending();
    }
    long passes() const { return std::count(told.begin(), told.end(), "pass"); }
};

} // namespace

TEST(HookIntake, EventsAskForAPassAtMostOncePerIntervalCountedFromTheLaterPassMark) {
    Bench b;
    b.intake->start();

    // With no pass yet, the first event asks for one at once; calling it t0, the pass is marked at
    // t0.
    b.deliver(claude("UserPromptSubmit"));
    EXPECT_EQ(b.told, (std::vector<std::string>{"delivered claude", "pass"})) << "the first runs at once";
    ASSERT_EQ(b.tracker.sessions().size(), 1u);
    EXPECT_EQ(b.tracker.sessions().begin()->second.lastActivity, b.clock->now()) << "the intake's clock";

    // Only the clock moves here, and nothing queued runs.
    b.clock->advance(0.1);
    b.deliver(claude("PreToolUse"));
    b.deliver(claude("PostToolUse"));
    // At t0+0.1 both events fall inside the interval since t0, so they share one deferred pass
    // instead of each asking for one.
    EXPECT_EQ(b.passes(), 1) << "both wait for one deferred pass";
    // Now at t0+0.25 the deferred pass is not yet due; by t0+0.35, ten hundredths later, it has
    // run.
    b.queue->advance(0.15);
    EXPECT_EQ(b.passes(), 1);
    b.queue->advance(0.1);
    EXPECT_EQ(b.passes(), 2);

    // A slow pass of the owner's own: the interval counts from its end, not its start.
    b.clock->advance(5);
    // Calling the pass start T, the pass ends at T+1 and the event comes then; counted from the
    // start, a full second would have passed and the pass would run at once, but counted from the
    // end it waits past T+1.25.
    b.intake->passStarted(b.clock->now());
    b.clock->advance(1);
    b.intake->passEnded(b.clock->now());
    b.deliver(claude("PreToolUse"));
    EXPECT_EQ(b.passes(), 2);
    b.queue->advance(0.25);
    EXPECT_EQ(b.passes(), 2);
    b.queue->advance(0.1);
    EXPECT_EQ(b.passes(), 3);
}

TEST(HookIntake, AFailedListenerIsReportedAndStartedAgainOnlyAfter30SecondsAndNeverInARenderRun) {
    for (const bool isDevRun : {false, true}) {
        SCOPED_TRACE(isDevRun ? "render run" : "application");
        Bench b(isDevRun);
        // A start that fails with this message is reported to the owner with the listener prefix,
        // once, and leaves the intake down.
        b.startError = "Port 47823 is in use";
        b.intake->start();
        EXPECT_EQ(b.told, std::vector<std::string>{"failed Hook listener failed: Port 47823 is in use"});
        EXPECT_TRUE(b.intake->listenerDown());
        EXPECT_EQ(b.journal->count("listener.start"), 1);

        // Cleared so that the retry, once allowed, succeeds.
        b.startError.reset();
        // Exactly 30 s after the failure is still too soon; 31 s is late enough, except in a
        // render run, which never starts the listener again.
        b.clock->advance(30);
        b.intake->retryIfDown(b.clock->now());
        EXPECT_EQ(b.journal->count("listener.start"), 1) << "not before 30 s have passed";
        b.clock->advance(1);
        b.intake->retryIfDown(b.clock->now());
        EXPECT_EQ(b.journal->count("listener.start"), isDevRun ? 1 : 2);
        if (isDevRun) {
            continue;
        }
        ASSERT_NE(b.listener, nullptr);
        b.listener->ready();
        // Readiness reaches the owner through the queue as well.
        b.queue->runPending();
        EXPECT_FALSE(b.intake->listenerDown());
        EXPECT_EQ(b.told.back(), "ready");

        // A running listener that fails later is stopped before the next one starts.
        b.listener->fail("The listener stopped");
        b.queue->runPending();
        EXPECT_EQ(b.told.back(), "failed The listener stopped");
        b.clock->advance(31);
        b.intake->retryIfDown(b.clock->now());
        EXPECT_EQ(b.journal->count("listener.stop"), 1);
        EXPECT_EQ(b.journal->count("listener.start"), 3);
    }
}

TEST(HookIntake, WorkTheListenerPostsAfterTheIntakeIsGoneDoesNothing) {
    Bench b;
    b.intake->start();
    ASSERT_NE(b.listener, nullptr);
    // The listener's thread may hand over work just before the intake goes.
    const HookListener::Handler handler = b.listener->handler;
    const HookListener::FailureCallback onFailure = b.listener->onFailure;
    handler(AgentKind::claude, claude("UserPromptSubmit"), std::nullopt);
    onFailure("The listener stopped");
    // Both pieces of work are already queued when the intake goes; running them afterwards must
    // reach neither the owner nor the tracker.
    b.intake.reset();
    b.queue->runPending();
    EXPECT_TRUE(b.told.empty());
    EXPECT_TRUE(b.tracker.sessions().empty());
}

TEST(HookIntake, ASessionEndsWhenTheProcessItsLatestEventNamedIsVerifiablyGone) {
    struct Case {
        const char *name;
        /// The process the second event names; none forgets the first one's.
        std::optional<ProcessIdentity> latest;
        /// The table after the agent went.
        std::function<void(platform::FakeProcessTable &)> end;
        bool ends;
    };
    const std::vector<Case> cases = {
        {"killed", claudeProcess, [](platform::FakeProcessTable &table) { table.remove(100); }, true},
        {"its pid taken by a later process", claudeProcess,
         [](platform::FakeProcessTable &table) {
             // The same pid now starts at 1090 s, which is 109000 ticks against the 100000 the
             // event named, so the named process counts as gone even though pid 100 exists.
             table.add(100, 1, "/usr/bin/claude", {"claude"}, "/", 1090.0);
         },
         true},
        {"still running", claudeProcess, [](platform::FakeProcessTable &) {}, false},
        {"the latest event named no process", std::nullopt,
         [](platform::FakeProcessTable &table) { table.remove(100); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        // Matches claudeProcess: pid 100 started at 1000 s, 100000 ticks.
        b.processes->add(100, 1, "/usr/bin/claude", {"claude"}, "/", 1000.0);
        b.intake->start();
        b.deliver(claude("UserPromptSubmit"), claudeProcess);
        b.deliver(claude("PreToolUse"), c.latest);
        c.end(*b.processes);

        // The check goes by what the latest event named: in the last case that was none, so the
        // first event's pid 100 no longer ties the session to anything.
        b.intake->endSessionsOfEndedAgents(b.clock->now());
        EXPECT_EQ(b.tracker.sessions().empty(), c.ends);
        if (c.ends) {
            ASSERT_EQ(b.tracker.history().size(), 1u);
            // The session was working when its process went, and the history keeps that as the
            // outcome.
            EXPECT_EQ(b.tracker.history().back().outcome, AgentState::working);
        }
    }
}

TEST(HookIntake, AnAgentProcessFoundFromTheConnectionLaterServesItsSessionAsANamedOneWould) {
    struct Case {
        const char *name;
        /// What the first event, without a search, named.
        std::optional<ProcessIdentity> first;
        /// What the search of the second event found.
        std::optional<ProcessIdentity> found;
        bool ends;
    };
    // Pid 2 in another namespace cannot be looked up in this table; only the search, answering for
    // number 7, can tie the event to a process here.
    const ProcessIdentity inSandbox{2, 100000, pidNamespace + 1};
    const Case cases[] = {
        {"found", std::nullopt, claudeProcess, true},
        {"found nothing: the earlier one stays", claudeProcess, std::nullopt, true},
        {"found nothing, nothing known", std::nullopt, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        b.processes->add(100, 1, "/usr/bin/claude", {"claude"}, "/", 1000.0);
        b.intake->start();
        // The fake listener has to offer both the traced handler and the search answer callback
        // for this test to drive a search.
        ASSERT_TRUE(b.listener && b.listener->tracedHandler && b.listener->onAgentFound);
        b.deliver(claude("UserPromptSubmit"), c.first);
        b.listener->tracedHandler(AgentKind::claude, claude("PreToolUse"), inSandbox, 7);
        b.queue->runPending();
        // An answer for a search no event awaits changes nothing.
        b.listener->onAgentFound(8, ProcessIdentity{555, 1, pidNamespace});
        b.listener->onAgentFound(7, c.found);
        b.queue->runPending();
        // Removing pid 100 after the answers decides the case: the session ends only if the first
        // event or the search tied it to pid 100.
        b.processes->remove(100);

        b.intake->endSessionsOfEndedAgents(b.clock->now());
        EXPECT_EQ(b.tracker.sessions().empty(), c.ends);
    }
}

TEST(HookIntake, EachSessionIsTiedToTheScannedAgentProcessItsLatestEventsNamed) {
    // Codex as npm starts it: node running the launcher (100, the process the scan keeps) and its
    // native program below (101, the one the hook tool names).
    const ProcessIdentity native{101, 100100, pidNamespace};
    // The scan keeps the launcher, pid 100, as the agent; the session is tied to it through its
    // child 101.
    const std::vector<AgentProcess> scanned = {{100, AgentKind::claude, "/", std::nullopt}};
    using Tied = std::map<std::string, std::optional<platform::ProcessID>, std::less<>>;
    struct Case {
        const char *name;
        /// What the session's two events named.
        std::optional<ProcessIdentity> first, latest;
        /// The table after the events.
        std::function<void(platform::FakeProcessTable &)> then;
        Tied tied;
    };
    const auto nothing = [](platform::FakeProcessTable &) {};
    const Case cases[] = {
        {"the native program below the scanned launcher", native, native, nothing, {{"claude:s1", 100}}},
        {"named no process: tied to none", std::nullopt, std::nullopt, nothing, {}},
        {"the latest event named no process", native, std::nullopt, nothing, {}},
        {"a process in another namespace, never found here",
         ProcessIdentity{7, 100100, pidNamespace + 1},
         ProcessIdentity{7, 100100, pidNamespace + 1},
         nothing,
         {{"claude:s1", std::nullopt}}},
        {"ended since the last scan, which still lists it",
         native,
         native,
         [](platform::FakeProcessTable &table) {
             table.remove(101);
             table.remove(100);
         },
         {{"claude:s1", 100}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        // 101 is the child of 100 and started at 1001 s, which is the 100100 ticks in native.
        b.processes->add(100, 1, "/usr/bin/node", {"node", "/usr/local/bin/claude"}, "/", 1000.0);
        b.processes->add(101, 100, "/usr/bin/claude", {"claude"}, "/", 1001.0);
        b.intake->start();
        b.deliver(claude("UserPromptSubmit"), c.first);
        // Right after the first event, the session appears in the map only if that event named a
        // process.
        EXPECT_EQ(b.intake->sessionProcesses(scanned).size(), c.first ? 1u : 0u);
        b.deliver(claude("Stop"), c.latest);
        c.then(*b.processes);
        // In the last case neither process is in the table any more, yet the scan still lists 100,
        // and the session stays tied to it.
        EXPECT_EQ(b.intake->sessionProcesses(scanned), c.tied);
        // A scan that no longer lists it, or the session's end, ties it to no scanned process.
        for (const auto &[key, pid] : b.intake->sessionProcesses({})) {
            EXPECT_EQ(pid, std::nullopt) << key;
        }
        // After SessionEnd the session is gone from the map altogether, whatever its events named.
        b.deliver(claude("SessionEnd"), c.latest);
        EXPECT_TRUE(b.intake->sessionProcesses(scanned).empty());
    }
}
