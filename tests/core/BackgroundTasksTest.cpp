/*
 * Tests BackgroundTasks, which sends each session to the reader registered for its agent kind and
 * filters what that reader returns. ScriptedReader returns whatever reading a test sets and logs
 * every read, forget and report call. The fixture injects a clock lambda, so tests can move time
 * after construction. The cases cover agents with no reader, missing readings, the per-session
 * expiry of tasks from stale readings, forget reaching every reader, report passing straight
 * through, and the one-line detail text.
 */
#include "PelimorCore/BackgroundTasks.h"

#include <gtest/gtest.h>

using namespace pelimor;

namespace {

// A reader that returns whatever the test put in `reading` and records every call made to it.
class ScriptedReader : public BackgroundTaskReader {
public:
    // Returned unchanged by read; while it is empty, read reports no reading at all.
    std::optional<BackgroundTaskReading> reading;
    int reads = 0;
    std::vector<std::string> forgotten;
    std::vector<std::vector<BackgroundTask>> reports;

    std::optional<BackgroundTaskReading> read(const AgentSession &) override {
        ++reads;
        return reading;
    }
    void forget(const std::string &sessionKey) override { forgotten.push_back(sessionKey); }
    void report(const std::vector<BackgroundTask> &tasks, const AgentSession &) override {
        reports.push_back(tasks);
    }
};

// Implements only what it must: the default report does nothing.
class SilentReader : public BackgroundTaskReader {
public:
    std::optional<BackgroundTaskReading> read(const AgentSession &) override { return std::nullopt; }
    void forget(const std::string &) override {}
};

AgentSession session(AgentKind agent, std::string id) {
    AgentSession s{};
    s.agent = agent;
    s.sessionID = std::move(id);
    return s;
}

BackgroundTask task(std::string id, std::optional<std::string> description = std::nullopt) {
    return BackgroundTask{std::move(id), std::nullopt, std::move(description)};
}

struct BackgroundTasksTest : ::testing::Test {
    // 2'000'000'000 seconds after 1970; tests move it forward and change it in place, and the
    // injected clock sees each change.
    Date clock = Date::fromSince1970(2'000'000'000);
    ScriptedReader *claude = nullptr;
    ScriptedReader *codex = nullptr;
    std::unique_ptr<BackgroundTasks> tasks;

    void SetUp() override {
        BackgroundTasks::Readers readers;
        auto first = std::make_unique<ScriptedReader>();
        auto second = std::make_unique<ScriptedReader>();
        // Raw pointers are taken before the unique_ptrs move into the map; they stay valid as long
        // as tasks owns the readers.
        claude = first.get();
        codex = second.get();
        readers.emplace(AgentKind::claude, std::move(first));
        readers.emplace(AgentKind::codex, std::move(second));
        // The lambda captures this, so every call to now reads the fixture's current clock and not
        // a copy taken here.
        tasks = std::make_unique<BackgroundTasks>(std::move(readers), [this] { return clock; });
    }
};

} // namespace

TEST_F(BackgroundTasksTest, KnowsItsReadersAndStartsWithThreeHours) {
    EXPECT_EQ(tasks->supportedAgents(), (std::set<AgentKind>{AgentKind::claude, AgentKind::codex}));
    EXPECT_EQ(tasks->reader(AgentKind::claude), claude);
    EXPECT_EQ(tasks->reader(AgentKind::gemini), nullptr);
    // 10800 seconds is three hours.
    EXPECT_EQ(tasks->expireAfter, 10800);
}

TEST_F(BackgroundTasksTest, AgentWithoutReaderHasNoTasksAndReachesNoReader) {
    claude->reading = BackgroundTaskReading{{task("a")}, clock};
    EXPECT_TRUE(tasks->running(session(AgentKind::gemini, "s")).empty());
    tasks->report({task("a")}, session(AgentKind::gemini, "s"));
    // claude's reader had a reading ready, yet neither reader was called, because gemini has no
    // reader registered.
    EXPECT_EQ(claude->reads + codex->reads, 0);
    EXPECT_TRUE(claude->reports.empty());
    EXPECT_TRUE(codex->reports.empty());
}

TEST_F(BackgroundTasksTest, NoReadingMeansNoTasks) {
    EXPECT_TRUE(tasks->running(session(AgentKind::claude, "s")).empty());
    EXPECT_EQ(claude->reads, 1);
}

TEST_F(BackgroundTasksTest, FreshReadingCountsInTheReadersOrderUpToExactlyTheLimit) {
    const std::vector<BackgroundTask> two{task("b", "build"), task("a", "test")};
    // The write is exactly expireAfter (10800 s) old and still counts, so the limit is inclusive.
    // The tasks come back in the reader's order, b then a, and are not sorted.
    claude->reading = BackgroundTaskReading{two, clock - 10800};
    EXPECT_EQ(tasks->running(session(AgentKind::claude, "s")), two);
}

TEST_F(BackgroundTasksTest, StaleReadingExpiresItsTasksUntilTheSessionIsForgotten) {
    const auto s = session(AgentKind::claude, "s");
    const auto other = session(AgentKind::claude, "t");
    // 10801 s old is one second past the limit, so a and b are marked expired for session s.
    claude->reading = BackgroundTaskReading{{task("a"), task("b")}, clock - 10801};
    EXPECT_TRUE(tasks->running(s).empty());

    // Written again later: the expired tasks stay out for this session, a new one counts.
    claude->reading = BackgroundTaskReading{{task("a"), task("b")}, clock};
    // The write is fresh now, but a and b stay hidden because they were expired for this session.
    EXPECT_TRUE(tasks->running(s).empty());
    claude->reading = BackgroundTaskReading{{task("a"), task("c"), task("b")}, clock};
    // Only c was never expired, so it alone is returned.
    EXPECT_EQ(tasks->running(s), std::vector<BackgroundTask>{task("c")});
    // Expiry belongs to one session only.
    claude->reading = BackgroundTaskReading{{task("a")}, clock};
    // Session t never saw the stale reading, so a counts there.
    EXPECT_EQ(tasks->running(other), std::vector<BackgroundTask>{task("a")});

    // Forgetting s clears its expired set, so a and b count again on the next read.
    tasks->forget(s.id());
    claude->reading = BackgroundTaskReading{{task("a"), task("b")}, clock};
    EXPECT_EQ(tasks->running(s).size(), 2u);
}

TEST_F(BackgroundTasksTest, ExpiryFollowsTheSettingAndTheClock) {
    const auto s = session(AgentKind::claude, "s");
    tasks->expireAfter = 60;
    claude->reading = BackgroundTaskReading{{task("a")}, clock};
    EXPECT_EQ(tasks->running(s).size(), 1u);
    // With expireAfter at 60, the write is now 61 s old, which is past the limit.
    clock += 61;
    EXPECT_TRUE(tasks->running(s).empty());
    clock += 1; // the task stays expired even though nothing is stale any more
    claude->reading->lastWrite = clock;
    EXPECT_TRUE(tasks->running(s).empty());
}

TEST_F(BackgroundTasksTest, ForgetReachesEveryReader) {
    // The key goes to codex's reader too, although it names a claude session, because forget does
    // not filter by agent.
    tasks->forget("claude:s");
    EXPECT_EQ(claude->forgotten, std::vector<std::string>{"claude:s"});
    EXPECT_EQ(codex->forgotten, std::vector<std::string>{"claude:s"});
}

TEST_F(BackgroundTasksTest, ReportReachesTheSessionsReaderEvenWhenEmpty) {
    // An empty list is still forwarded to the session's own reader and to no other.
    tasks->report({}, session(AgentKind::codex, "s"));
    ASSERT_EQ(codex->reports.size(), 1u);
    EXPECT_TRUE(codex->reports.front().empty());
    EXPECT_TRUE(claude->reports.empty());
}

// SilentReader does not override report, so the base version runs. With no clock given, now is
// still set, and it returns a time after 1.7e9 seconds since 1970.
TEST(BackgroundTasks, DefaultReportDoesNothingAndDefaultClockIsSet) {
    BackgroundTasks::Readers readers;
    readers.emplace(AgentKind::qwen, std::make_unique<SilentReader>());
    BackgroundTasks tasks(std::move(readers));
    tasks.report({task("a")}, session(AgentKind::qwen, "s"));
    ASSERT_TRUE(tasks.now);
    EXPECT_GT(tasks.now().secondsSince1970, 1.7e9);
}

TEST(BackgroundTasks, Detail) {
    // 48 is the longest description shown; at 49 the generic text is used instead.
    const std::string fortyEight(48, 'x');
    const std::string fortyNine(49, 'x');
    std::string decomposed;
    for (int i = 0; i < 48; ++i) {
        // An "e" followed by a combining acute accent, which is two code points but one visible
        // character.
        decomposed += "e\u0301";
    }
    struct Case {
        std::vector<BackgroundTask> tasks;
        std::string detail;
    };
    const Case cases[] = {
        {{task("a", "  npm run build\n")}, "npm run build"},
        {{task("a", fortyEight)}, fortyEight},
        {{task("a", "\t" + fortyEight + " \n")}, fortyEight},
        {{task("a", fortyNine)}, "Background task running"},
        // Characters are what people see: 48 decomposed "é" are 96 code points but 48 characters.
        {{task("a", decomposed)}, decomposed},
        {{task("a", " \n ")}, "Background task running"},
        {{task("a")}, "Background task running"},
        {{}, "Background task running"},
        {{task("a", "x"), task("b", "y")}, "2 background tasks running"},
        {{task("a"), task("b"), task("c")}, "3 background tasks running"},
    };
    // Surrounding whitespace is trimmed before the length check. A blank or missing description,
    // or an empty list, gives the generic text, and two or more tasks give a count.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.detail);
        EXPECT_EQ(BackgroundTasks::detail(c.tasks), c.detail);
    }
}
