// Hook intake on fakes: the listener's requests, failures and readiness as the controller sees them,
// the coalescing of passes and the debug log of hook events.

#include "tests/app/support/AppHarness.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;
using Source = AppModel::AppError::Source;

namespace {

// Builds a minimal JSON hook body from an event name, a session id and a fixed cwd. The values are
// spliced in without escaping, so callers pass plain identifiers only.
std::string claude(std::string_view event, std::string_view session) {
    return R"({"hook_event_name":")" + std::string(event) + R"(","session_id":")" + std::string(session) +
           R"(","cwd":"/src/shop"})";
}

// Reads the whole file into one string so a log can be compared exactly, line breaks included.
std::string fileText(const std::filesystem::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The error the model is expected to show for listener trouble: a listener-kind source carrying
// the message exactly as given.
AppModel::AppError listenerError(std::string message) {
    return {Source::of(Source::Kind::listener), std::move(message)};
}

} // namespace

TEST(AppModelHookIntake, ABurstOfEventsRunsOnePassAtOnceAndOneAtTheMarkAfterIt) {
    AppHarness h;
    AppModel &model = h.start();
    // One second in, only the start-up pass has run, so the next event finds the last pass older
    // than 0.3 s and is not held back.
    h.advance(1);
    ASSERT_EQ(h.passes(), 1);

    h.listener()->deliver(AgentKind::claude, claude("UserPromptSubmit", "s1"));
    h.runPending();
    EXPECT_EQ(h.passes(), 2) << "the last pass is 1 s old: a pass at once";
    EXPECT_EQ(model.rows().size(), 1u);

    // Two more events arrive within 0.3 s of that pass. Each is applied to the tracker at once,
    // but together they only schedule one deferred pass.
    h.advance(0.1);
    h.listener()->deliver(AgentKind::claude, claude("UserPromptSubmit", "s2"));
    h.runPending();
    EXPECT_EQ(h.passes(), 2);
    h.advance(0.1);
    h.listener()->deliver(AgentKind::claude, claude("UserPromptSubmit", "s3"));
    h.runPending();
    EXPECT_EQ(h.passes(), 2) << "a third event adds nothing";
    EXPECT_EQ(model.tracker().sessions().size(), 3u) << "but is applied at once";

    // The deferred pass is due 0.3 s after the pass at the first event. The clock is now 0.29 s
    // past it, and the next step takes it to 0.31 s.
    h.advance(0.09);
    EXPECT_EQ(h.passes(), 2);
    h.advance(0.02);
    EXPECT_EQ(h.passes(), 3) << "the deferred pass, 0.3 s after the last";
    EXPECT_EQ(model.rows().size(), 3u);
    // The clock is now 2.01 s from start, so the periodic timer has fired once. The burst did not
    // schedule a second deferred pass.
    h.advance(0.7);
    EXPECT_EQ(h.passes(), 4) << "the timer's pass; no second deferred one";
}

// Passes that take longer than the 0.3 s between them must not make every queued event run a pass of
// its own: the events behind a slow pass share the one deferred pass after it.
TEST(AppModelHookIntake, EventsQueuedBehindASlowPassShareOnePass) {
    AppHarness h;
    AppModel &model = h.start();
    h.advance(1);
    // Every pass now takes a whole second of the clock.
    QObject::connect(&model, &AppModel::evaluated, [&h] { h.clock().advance(1); });
    const int before = h.passes();

    // All 50 events are delivered before the queue runs, so they are handled back to back after
    // the first one's pass has already pushed the clock forward.
    for (int i = 0; i < 50; ++i) {
        h.listener()->deliver(AgentKind::claude, claude("UserPromptSubmit", "s" + std::to_string(i)));
    }
    h.runPending();
    EXPECT_EQ(h.passes(), before + 1) << "the first event's pass; the rest wait for the deferred one";
    EXPECT_EQ(model.tracker().sessions().size(), 50u);
    // 0.31 s on reaches the deferred pass. Passes themselves advance the clock here, so the
    // periodic timer may also fire, hence a range of one or two extra passes.
    h.advance(0.31);
    EXPECT_GE(h.passes(), before + 2);
    EXPECT_LE(h.passes(), before + 3) << "at most the deferred pass and the timer's";
    EXPECT_EQ(model.rows().size(), 50u);
}

TEST(AppModelHookIntake, AnAgentsFirstEventVerifiesItsHooksAndSavesOnce) {
    AppHarness h;
    AppModel &model = h.start();
    // Clears the record of writes made during start-up, so the count below covers only what the
    // two events cause.
    h.settings().clearRecord();

    // Two events from the same agent: the first marks it verified, and the second must not save
    // the set again.
    h.listener()->deliver(AgentKind::claude, claude("SessionStart", "s1"));
    h.listener()->deliver(AgentKind::claude, claude("UserPromptSubmit", "s1"));
    h.runPending();
    EXPECT_EQ(model.verifiedAgents(), std::set<AgentKind>{AgentKind::claude});
    EXPECT_EQ(std::count(h.settings().writes.begin(), h.settings().writes.end(), "hooksVerified"), 1);
    EXPECT_EQ(SettingsStore::toStringArray(h.settings().values.at("hooksVerified")),
              std::vector<std::string>{"claude"});

    // The restarted model reads hooksVerified back from the same fake settings.
    h.restart();
    EXPECT_EQ(h.model().verifiedAgents(), std::set<AgentKind>{AgentKind::claude}) << "kept across launches";
}

TEST(AppModelHookIntake, ABodyWithoutASignalLeavesNoTrace) {
    AppHarness h;
    // Logging is switched on before start, so a missing log file shows that nothing was logged,
    // not merely that logging was off.
    h.settings().setBool("logHookEvents", true);
    AppModel &model = h.start();
    h.advance(1);
    h.settings().clearRecord();

    // An unknown event name, an event without a session id, and a body that is not JSON. None may
    // add a session, a verified agent, a settings write, an extra pass or a log file.
    for (const char *body : {R"({"hook_event_name":"NoSuchEvent","session_id":"s1"})",
                             R"({"hook_event_name":"Stop"})", "not json"}) {
        SCOPED_TRACE(body);
        h.listener()->deliver(AgentKind::claude, body);
        h.runPending();
        EXPECT_TRUE(model.tracker().sessions().empty());
        EXPECT_TRUE(model.verifiedAgents().empty());
        EXPECT_TRUE(h.settings().writes.empty());
        EXPECT_EQ(h.passes(), 1);
        EXPECT_FALSE(std::filesystem::exists(h.hookEventLogURL()));
    }
}

TEST(AppModelHookIntake, TheDebugLogAppendsOneLinePerEventWhileSwitchedOn) {
    AppHarness h;
    AppModel &model = h.start();

    // Delivered while logging is still off: the session is created but no line is written.
    h.listener()->deliver(AgentKind::claude, claude("SessionStart", "abcdef-123456"));
    h.runPending();
    EXPECT_FALSE(std::filesystem::exists(h.hookEventLogURL())) << "off by default";

    // Switched on while running; an earlier file keeps what it holds.
    TempFolder::write(h.hookEventLogURL(), "an earlier line\n");
    // Turned on after start; the following events are logged without a restart, appended after the
    // line already in the file.
    h.settings().setBool("logHookEvents", true);
    h.listener()->deliver(AgentKind::claude, claude("UserPromptSubmit", "abcdef-123456"));
    h.listener()->deliver(AgentKind::codex, R"({"hook_event_name":"Stop","session_id":"a1b2"})");
    h.listener()->deliver(AgentKind::claude, claude("SessionEnd", "abcdef-123456"));
    h.runPending();
    // Each expected line holds a timestamp, the agent, the hook event, the kind it mapped to, and
    // the session shown by its trailing characters after an ellipsis, with the state it is now in.
    EXPECT_EQ(fileText(h.hookEventLogURL()),
              "an earlier line\n"
              "2026-03-04T09:00:00Z claude UserPromptSubmit -> promptSubmitted, session …123456 now working\n"
              "2026-03-04T09:00:00Z codex Stop -> turnStopped, session …a1b2 now done\n"
              "2026-03-04T09:00:00Z claude SessionEnd -> sessionEnded, session …123456 now ended\n");
    EXPECT_EQ(model.tracker().sessions().size(), 1u);

    // A missing file is created and then appended to.
    std::filesystem::remove(h.hookEventLogURL());
    // After the file is removed, the next event creates it again. A session start is reported as
    // done, and a tool event as working.
    h.listener()->deliver(AgentKind::gemini, R"({"hook_event_name":"SessionStart","session_id":"g"})");
    h.listener()->deliver(AgentKind::gemini, R"({"hook_event_name":"BeforeTool","session_id":"g"})");
    h.runPending();
    EXPECT_EQ(fileText(h.hookEventLogURL()),
              "2026-03-04T09:00:00Z gemini SessionStart -> sessionStarted, session …g now done\n"
              "2026-03-04T09:00:00Z gemini BeforeTool -> activity, session …g now working\n");
}

TEST(AppModelHookIntake, AListenerThatFailsIsShownAndStartedAgainAfter30Seconds) {
    AppHarness h;
    // Makes each new listener throw this message from its start until the value is reset.
    h.listenerStartError = "token folder is not ours";
    AppModel &model = h.start();
    EXPECT_EQ(h.listenersMade(), 1);
    EXPECT_EQ(h.listener(), nullptr) << "a listener whose start threw is dropped";
    EXPECT_EQ(model.error(), listenerError("Hook listener failed: token folder is not ours"));

    // A retry needs more than 30 s since the last start. At exactly 30 s none is made, and the
    // step to 32 s makes the second.
    h.advance(30);
    EXPECT_EQ(h.listenersMade(), 1) << "30 s is not more than 30 s";
    h.listenerStartError.reset();
    h.advance(2);
    ASSERT_EQ(h.listenersMade(), 2);
    ASSERT_NE(h.listener(), nullptr);
    // The retried listener is given port 47823 and the harness's token location.
    EXPECT_EQ(h.listener()->port, 47823);
    EXPECT_EQ(h.listener()->tokenURL, h.tokenURL());
    EXPECT_EQ(model.error(), listenerError("Hook listener failed: token folder is not ours"))
        << "only readiness clears the error";
    h.listener()->ready();
    h.runPending();
    EXPECT_EQ(model.error(), std::nullopt);

    // A listener that starts and then fails (its port taken) is stopped before the next one starts.
    h.advance(20);
    h.listener()->fail("Another copy of Pelimor is using the agent connection");
    h.runPending();
    EXPECT_EQ(model.error(), listenerError("Another copy of Pelimor is using the agent connection"));
    // The journal is cleared so only the retry's calls remain; the failed listener must be stopped
    // before the new one starts.
    h.journal().clear();
    h.advance(10);
    EXPECT_EQ(h.listenersMade(), 2) << "30 s after the last start, not after the failure";
    h.advance(2);
    EXPECT_EQ(h.listenersMade(), 3);
    EXPECT_EQ(h.journal().only({"listener.stop", "listener.start"}),
              (std::vector<std::string>{"listener.stop", "listener.start"}));
}

TEST(AppModelHookIntake, ReadinessClearsOnlyAListenerError) {
    AppHarness h;
    AppModel &model = h.start();
    h.listener()->fail("Hook listener failed: Address family not supported");
    h.runPending();
    EXPECT_EQ(model.error(), listenerError("Hook listener failed: Address family not supported"));

    const AppModel::AppError helper{Source::of(Source::Kind::helper), "Helper: refused"};
    // The listener error is replaced by a helper error. Readiness then leaves it in place, because
    // readiness only clears an error whose source is the listener.
    model.setError(helper);
    h.listener()->ready();
    h.runPending();
    EXPECT_EQ(model.error(), helper);
}

TEST(AppModelHookIntake, ARenderRunNeitherStartsNorRetriesTheListener) {
    // With isDevRun no listener is ever made, not even by the 30 s retry that these 100 s would
    // otherwise cover several times.
    AppHarness h(AppHarness::Options{.isDevRun = true});
    h.start();
    h.advance(100);
    EXPECT_EQ(h.listenersMade(), 0);
}
