/*
 * Tests CodexBackgroundTasks, which reads the end of a Codex JSONL transcript only when the file's
 * first line is a session_meta whose cli_version passes a version gate and whose history_mode is
 * "paginated". The answer for each path is kept in a bounded cache. An exec_command call stores
 * its command under its call_id. An output announcing a running process starts a task, with that
 * command as its description and the output's timestamp, if any, as its start. A completion naming
 * the process ends it, and ended identifiers stay ended. The pending-call table and the
 * finished-identifier set are each emptied all at once when they pass their limits, and truncation
 * resets everything.
 */
#include "PelimorCore/CodexBackgroundTasks.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

using namespace pelimor;
using pelimor::testing::TempFolder;
using Json = nlohmann::json;

namespace {

// 4 × 1024 × 1024 bytes, the window used in these tests.
constexpr std::uint64_t fourMiB = 4194304;
const std::string fixtures = std::string(PELIMOR_FIXTURES) + "/transcripts/codex/";

// 2026-03-29T01:30:00Z
constexpr double halfPastOne = 1'774'747'800;

AgentSession session(std::optional<std::string> transcript, std::string id = "s1") {
    AgentSession s{};
    s.agent = AgentKind::codex;
    s.sessionID = std::move(id);
    s.transcriptPath = std::move(transcript);
    return s;
}

BackgroundTask task(std::string id, std::optional<double> start, std::optional<std::string> description) {
    return BackgroundTask{std::move(id),
                          start ? std::optional<Date>(Date::fromSince1970(*start)) : std::nullopt,
                          std::move(description)};
}

std::string line(const Json &json) {
    return json.dump() + "\n";
}

// The default values pass the version gate; a test changes one argument to make the line fail.
std::string meta(const std::string &version = "0.155.0", const std::string &mode = "paginated") {
    return line({{"type", "session_meta"}, {"payload", {{"cli_version", version}, {"history_mode", mode}}}});
}

// The arguments field is itself JSON text stored as a string, so the command sits inside it.
std::string call(const std::string &callID, const std::string &command) {
    return line({{"type", "response_item"},
                 {"payload",
                  {{"type", "function_call"},
                   {"name", "exec_command"},
                   {"call_id", callID},
                   {"arguments", Json{{"cmd", command}}.dump()}}}});
}

// With no timestamp the line has no time field, and a task started by it has no known start.
std::string output(const std::string &callID, const std::string &text, const std::string &timestamp = "") {
    Json record{{"type", "response_item"},
                {"payload", {{"type", "function_call_output"}, {"call_id", callID}, {"output", text}}}};
    if (!timestamp.empty()) {
        record["timestamp"] = timestamp;
    }
    return line(record);
}

// Wraps the item, typed as CommandExecution, in an item_completed event, the shape used to end a
// process.
std::string completed(const Json &item) {
    Json full = item;
    full["type"] = "CommandExecution";
    return line({{"type", "event_msg"}, {"payload", {{"type", "item_completed"}, {"item", full}}}});
}

// A missing reading becomes a task named "no reading", so it never equals any expected list,
// including an empty one.
std::vector<BackgroundTask> running(CodexBackgroundTasks &reader, const AgentSession &s) {
    const auto reading = reader.read(s);
    return reading ? reading->running
                   : std::vector<BackgroundTask>{{"no reading", std::nullopt, std::nullopt}};
}

TEST(CodexBackgroundTasksTest, FixturesForEveryStartAndEndRule) {
    struct Case {
        const char *fixture;
        // nullopt here means the reader must give no reading at all, not just an empty list.
        std::optional<std::vector<BackgroundTask>> running;
    } cases[] = {
        {"start-text.jsonl", std::vector{task("4711", halfPastOne + 1.5, "npm run dev")}},
        {"start-chunk.jsonl", std::vector{task("4711", halfPastOne + 1.5, "cargo watch")}},
        {"start-custom.jsonl", std::vector{task("77", halfPastOne + 1.5, "echo \"hi\" && sleep 60")}},
        {"end-process-id.jsonl", std::vector<BackgroundTask>{}},
        // Ended through the call that announced it; announced again afterwards, it stays ended.
        {"end-call-id.jsonl", std::vector<BackgroundTask>{}},
        {"exit-code.jsonl", std::vector<BackgroundTask>{}},
        {"after-output.jsonl", std::vector<BackgroundTask>{}},
        {"old-version.jsonl", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fixture);
        CodexBackgroundTasks reader(fourMiB);
        const std::string path = fixtures + c.fixture;
        const auto reading = reader.read(session(path));
        ASSERT_EQ(reading.has_value(), c.running.has_value());
        if (reading) {
            EXPECT_EQ(reading->running, *c.running);
            EXPECT_EQ(reading->lastWrite, TranscriptTail::modificationDate(path));
        }
    }
}

TEST(CodexBackgroundTasksTest, VersionGate) {
    struct Case {
        const char *version;
        bool supported;
    } cases[] = {
        {"0.155.0-x", true}, {"0.155.0", true},  {"0.160", true},
        {"1.0", true},       {"-0.155.0", true}, {"0..155", true},
        {"0.154.9", false},  {"7", false},       {"", false},
        {"--", false},       {"0.x.1", false},   {"a.b", false},
        {"0.1550", true},    {"+1.0", true},     {"0.99999999999999999999", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        // meta ends with a newline; dropping it leaves exactly the first line, which is what
        // supports judges.
        EXPECT_EQ(CodexBackgroundTasks::supports(meta(c.version).substr(0, meta(c.version).size() - 1)),
                  c.supported);
    }
    // A supported version is still refused when the history mode is "full".
    EXPECT_FALSE(CodexBackgroundTasks::supports(meta("0.155.0", "full")));
    // The payload looks right, but the record type is not session_meta.
    EXPECT_FALSE(CodexBackgroundTasks::supports(
        R"({"type":"response_item","payload":{"cli_version":"1.0","history_mode":"paginated"}})"));
    // cli_version must be a string; the number 155 is refused.
    EXPECT_FALSE(CodexBackgroundTasks::supports(
        R"({"type":"session_meta","payload":{"cli_version":155,"history_mode":"paginated"}})"));
    EXPECT_FALSE(CodexBackgroundTasks::supports("not json"));
}

// The plain-text form is matched as a whole line that may have trailing whitespace, including \r.
// Leading spaces, extra words or a non-numeric ID reject it. The JSON form needs chunk_id, a
// session_id that is an integer or a non-empty string, and no exit_code key at all, even one that
// is null.
TEST(CodexBackgroundTasksTest, RunningProcessAnnouncements) {
    struct Case {
        const char *text;
        std::optional<std::string> process;
    } cases[] = {
        {"Process running with session ID 4711", "4711"},
        {"Chunk ID: 1\nProcess running with session ID 4711  \nOutput:\nx", "4711"},
        {"Process running with session ID 4711\r\n", "4711"},
        {"Process running with session ID 4711 and more", std::nullopt},
        {"Process running with session ID abc", std::nullopt},
        {"  Process running with session ID 4711", std::nullopt},
        {"Wall time: 1s\nOutput:\nProcess running with session ID 5", std::nullopt},
        {R"({"chunk_id":"a","session_id":4711})", "4711"},
        {R"({"chunk_id":"a","session_id":"s-9"})", "s-9"},
        {R"({"chunk_id":"a","session_id":""})", std::nullopt},
        {R"({"chunk_id":"a","session_id":4711,"exit_code":null})", std::nullopt},
        {R"({"session_id":4711})", std::nullopt},
        {R"({"chunk_id":"a","session_id":47.5})", std::nullopt},
        {"{not json", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CodexBackgroundTasks::runningProcess(c.text), c.process);
    }
}

TEST(CodexBackgroundTasksTest, FreeFormCommands) {
    struct Case {
        const char *input;
        std::vector<std::string> commands;
    } cases[] = {
        {R"(exec {cmd: "ls -la"})", {"ls -la"}},
        {R"(cmd : "say \"hi\"")", {"say \"hi\""}},
        {R"(cmd:"a\\b")", {"a\\b"}},
        {R"(cmd: "one" cmd: "two")", {"one", "two"}},
        {R"(cmd: "unterminated)", {}},
        {"cmd: \"bad \\\nescape\" cmd: \"ok\"", {"ok"}},
        {"cmd: \"multi\nline\"", {"multi\nline"}},
        {"command: 'ls'", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(CodexBackgroundTasks::quotedCommands(c.input, 10), c.commands);
    }
}

TEST(CodexBackgroundTasksTest, AFirstLineIsJudgedOnceItIsCompleteAndTheAnswerIsCached) {
    TempFolder folder;
    const std::string path = folder / "t.jsonl";
    CodexBackgroundTasks reader(fourMiB);
    const auto s = session(path);

    const std::string first = meta();
    TempFolder::write(path, first.substr(0, first.size() - 1));
    // The first line has no newline yet, so nothing is judged and there is no reading.
    EXPECT_EQ(reader.read(s), std::nullopt);
    TempFolder::append(path,
                       "\n" + call("c1", "sleep 100") + output("c1", "Process running with session ID 9"));
    // The newline arrives and the first line now passes. No timestamp was given, so the start is
    // unknown.
    EXPECT_EQ(running(reader, s), (std::vector{task("9", std::nullopt, "sleep 100")}));

    // The answer belongs to the path: a file now starting with an old version is still read.
    const std::string other = folder / "old.jsonl";
    TempFolder::write(other,
                      meta("0.154.9") + call("c1", "x") + output("c1", "Process running with session ID 1"));
    // The old version fails, and that answer is cached for this path.
    EXPECT_EQ(reader.read(session(other, "s2")), std::nullopt);
    TempFolder::write(other,
                      meta("0.155.0") + call("c1", "x") + output("c1", "Process running with session ID 1"));
    // The path's cached answer stands, so the new version in the rewritten file is never looked
    // at.
    EXPECT_EQ(reader.read(session(other, "s2")), std::nullopt);
    TempFolder::write(path, meta("0.154.9") + output("c1", "Process running with session ID 2"));
    // The cached answer for path still admits the file. The rewrite is shorter, so the state
    // starts over, and with no call line task 2 has no description.
    EXPECT_EQ(running(reader, s), (std::vector{task("2", std::nullopt, std::nullopt)}));
}

TEST(CodexBackgroundTasksTest, TheFirstLineCacheIsEmptiedPastItsLimit) {
    TempFolder folder;
    CodexBackgroundTasks reader(fourMiB);
    const std::string first = folder / "first.jsonl";
    // Version 0.1 fails, which caches a "no" for this path.
    TempFolder::write(first, meta("0.1"));
    EXPECT_EQ(reader.read(session(first)), std::nullopt);
    for (int i = 0; i < 51; ++i) {
        const std::string path = folder / ("t" + std::to_string(i) + ".jsonl");
        TempFolder::write(path, meta());
        ASSERT_TRUE(reader.read(session(path, "s" + std::to_string(i))));
    }
    // 52 answers: the table was emptied before the last one, so the first path is judged afresh.
    TempFolder::write(first, meta());
    // The cache was emptied after it passed its limit, so this path is judged again, and the
    // current meta line passes.
    EXPECT_TRUE(reader.read(session(first)));
}

TEST(CodexBackgroundTasksTest, FollowsTheTranscriptAndStartsOverOnTruncation) {
    TempFolder folder;
    const std::string path = folder / "t.jsonl";
    CodexBackgroundTasks reader(fourMiB);
    const auto s = session(path);

    TempFolder::write(path, meta() + call("c1", "npm run dev") +
                                output("c1", "Process running with session ID 10", "2026-03-29T01:30:00Z") +
                                call("c2", "cargo watch") +
                                output("c2", "Process running with session ID 9", "2026-03-29T01:30:00Z"));
    // Equal start times: ordered by identifier as text, so 10 before 9.
    EXPECT_EQ(running(reader, s),
              (std::vector{task("10", halfPastOne, "npm run dev"), task("9", halfPastOne, "cargo watch")}));

    TempFolder::append(path, completed({{"process_id", "10"}}) +
                                 output("c3", "Process running with session ID 10"));
    // Process 10 finished. The later announcement from c3 reuses that identifier and is ignored,
    // because finished identifiers stay ended.
    EXPECT_EQ(running(reader, s), (std::vector{task("9", halfPastOne, "cargo watch")}));

    // Truncated: running, pending and finished processes are all dropped; 10 may start again.
    TempFolder::write(path, meta() + output("c4", "Process running with session ID 10"));
    // The rewrite is shorter than what was read, so the finished set is gone and 10 counts again.
    // There is no call for c4, so there is no description.
    EXPECT_EQ(running(reader, s), (std::vector{task("10", std::nullopt, std::nullopt)}));
}

TEST(CodexBackgroundTasksTest, TablesAreEmptiedWholesalePastTheirLimits) {
    TempFolder folder;
    const std::string path = folder / "t.jsonl";
    std::string text = meta();
    // 101 pending calls pass the table's limit, so the table is emptied before kept's call is
    // added. That is why lost0's output starts task 1 with no description.
    for (int i = 0; i <= 100; ++i) {
        text += call("lost" + std::to_string(i), "lost");
    }
    text += call("kept", "kept");
    text += output("lost0", "Process running with session ID 1");
    text += output("kept", "Process running with session ID 2");
    // 1001 finished identifiers, then one more: the set starts afresh and 5 can run again.
    text += completed({{"process_id", "5"}});
    for (int i = 1000; i < 2000; ++i) {
        text += completed({{"process_id", std::to_string(i)}});
    }
    text += completed({{"process_id", "6"}});
    text += output("x", "Process running with session ID 5");
    text += output("y", "Process running with session ID 6");
    TempFolder::write(path, text);
    CodexBackgroundTasks reader(fourMiB);
    // 6 is in the new finished set and stays out. 1, 2 and 5 have no known start, so they are
    // ordered by identifier.
    EXPECT_EQ(running(reader, session(path)),
              (std::vector{task("1", std::nullopt, std::nullopt), task("2", std::nullopt, "kept"),
                           task("5", std::nullopt, std::nullopt)}));
}

TEST(CodexBackgroundTasksTest, LinesWithoutAMarkerAreNeverParsed) {
    TempFolder folder;
    const std::string path = folder / "t.jsonl";
    // A well-formed command call under another tool name and an output that would announce a process
    // in JSON without "chunk_id": neither has a marker.
    TempFolder::write(path, meta() +
                                line({{"type", "response_item"},
                                      {"payload",
                                       {{"type", "function_call"},
                                        {"name", "shell"},
                                        {"call_id", "c1"},
                                        {"arguments", R"({"cmd":"ls"})"}}}}) +
                                output("c1", "Process running with session ID 3"));
    CodexBackgroundTasks reader(fourMiB);
    EXPECT_EQ(running(reader, session(path)), (std::vector{task("3", std::nullopt, std::nullopt)}));
    // A session with no transcript path gives no reading.
    EXPECT_EQ(reader.read(session(std::nullopt)), std::nullopt);
}

TEST(CodexBackgroundTasksTest, AFifoNamedAsTranscriptIsNeverOpened) {
    TempFolder folder;
    const std::string fifo = folder / "t.jsonl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    CodexBackgroundTasks reader(fourMiB);
    // Its first line would be awaited from a writer that never comes.
    EXPECT_EQ(reader.read(session(fifo)), std::nullopt);
    // A second read also returns nullopt without blocking.
    EXPECT_EQ(reader.read(session(fifo)), std::nullopt);
}

} // namespace
