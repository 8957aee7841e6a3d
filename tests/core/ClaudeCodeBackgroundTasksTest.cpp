/*
 * Tests ClaudeCodeBackgroundTasks, which reads the end of a Claude Code JSONL transcript and
 * rebuilds the background tasks still running. A start is an assistant tool_use with
 * run_in_background, whose description is held until a tool_result names the task ID; the
 * timestamp of that result line is the start. An end is a completed task-notification, which may
 * arrive in several kinds of line. Between reads the reader keeps per-session state, so appended
 * lines are added to what it already knows; a replaced or truncated file, or forget, makes it
 * start over. Tasks are sorted by start time, unknown starts first and ties broken by identifier,
 * and report can replace the list.
 */
#include "PelimorCore/ClaudeCodeBackgroundTasks.h"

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
const std::string fixtures = std::string(PELIMOR_FIXTURES) + "/transcripts/claude/";

// 2026-03-29T01:30:00Z
constexpr double halfPastOne = 1'774'747'800;

AgentSession session(std::optional<std::string> transcript, std::string id = "s1") {
    AgentSession s{};
    s.agent = AgentKind::claude;
    s.sessionID = std::move(id);
    s.transcriptPath = std::move(transcript);
    return s;
}

// Converts seconds since 1970 into the optional Date a BackgroundTask holds.
BackgroundTask task(std::string id, std::optional<double> start, std::optional<std::string> description) {
    return BackgroundTask{std::move(id),
                          start ? std::optional<Date>(Date::fromSince1970(*start)) : std::nullopt,
                          std::move(description)};
}

std::string line(const Json &json) {
    return json.dump() + "\n";
}

std::string notification(const std::string &id) {
    return "<task-notification>\n<task-id>" + id +
           "</task-id>\n<status>completed</status>\n</task-notification>";
}

// Builds two lines: the background tool_use with its description, then the user tool_result that
// carries the timestamp and names the task ID.
std::string shellStart(const std::string &toolUseID, const std::string &taskID,
                       const std::string &description, const std::string &timestamp) {
    return line({{"type", "assistant"},
                 {"message",
                  {{"content",
                    Json::array(
                        {{{"type", "tool_use"},
                          {"id", toolUseID},
                          {"input", {{"run_in_background", true}, {"description", description}}}}})}}}}) +
           line({{"type", "user"},
                 {"timestamp", timestamp},
                 {"message",
                  {{"content",
                    Json::array({{{"type", "tool_result"},
                                  {"tool_use_id", toolUseID},
                                  {"content", "Command running in background with ID: " + taskID}}})}}}});
}

// A queue-operation line whose content is a completed notification for the given ID, which ends
// that task.
std::string queuedNotification(const std::string &id) {
    return line({{"type", "queue-operation"}, {"content", notification(id)}});
}

// A missing reading is turned into a task named "no reading", so it never equals any expected
// list, including an empty one.
std::vector<BackgroundTask> running(ClaudeCodeBackgroundTasks &reader, const AgentSession &s) {
    const auto reading = reader.read(s);
    return reading ? reading->running
                   : std::vector<BackgroundTask>{{"no reading", std::nullopt, std::nullopt}};
}

TEST(ClaudeCodeBackgroundTasksTest, FixturesForEveryStartAndEndRule) {
    struct Case {
        const char *fixture;
        std::vector<BackgroundTask> running;
    } cases[] = {
        {"start-shell-text.jsonl", {task("b7", halfPastOne + 0.25, "Run the test suite")}},
        {"start-shell-task-id.jsonl", {task("bash_9", halfPastOne + 0.25, "Run the test suite")}},
        {"start-agent-result.jsonl", {task("a1b2", halfPastOne + 0.25, "Review the diff")}},
        {"start-agent-text.jsonl", {task("a-42", halfPastOne + 60, "Explore the code")}},
        {"end-user-text.jsonl", {}},
        {"end-user-block.jsonl", {}},
        {"end-queue-operation.jsonl", {}},
        {"end-attachment.jsonl", {}},
        {"end-without-status.jsonl", {task("b7", halfPastOne + 0.25, "Run the test suite")}},
        {"end-not-at-start.jsonl", {task("b7", halfPastOne + 0.25, "Run the test suite")}},
        // A valid launch whose line carries none of the markers is never parsed.
        {"unmarked-agent.jsonl", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fixture);
        // A new reader for each fixture, so no state from one case carries into the next.
        ClaudeCodeBackgroundTasks reader(fourMiB);
        const std::string path = fixtures + c.fixture;
        const auto reading = reader.read(session(path));
        ASSERT_TRUE(reading);
        EXPECT_EQ(reading->running, c.running);
        // lastWrite is the transcript file's modification date.
        EXPECT_EQ(reading->lastWrite, TranscriptTail::modificationDate(path));
    }
}

TEST(ClaudeCodeBackgroundTasksTest, FollowsTheTranscriptAcrossAppendsAndStartsOverOnReplacement) {
    TempFolder folder;
    const std::string path = folder / "t.jsonl";
    ClaudeCodeBackgroundTasks reader(fourMiB);
    const auto s = session(path);

    TempFolder::write(path, shellStart("toolu_1", "b7", "Build", "2026-03-29T01:30:00Z"));
    EXPECT_EQ(running(reader, s), (std::vector{task("b7", halfPastOne, "Build")}));

    // A malformed time stamp leaves the start unknown, which sorts before every known one.
    TempFolder::append(path,
                       shellStart("toolu_2", "b8", "Lint", "yesterday") + "not json <task-notification>\n");
    // "yesterday" does not parse, so b8's start is unknown and sorts first. The non-JSON line
    // carries the notification marker, yet it is skipped without ending anything or stopping the
    // read.
    EXPECT_EQ(running(reader, s),
              (std::vector{task("b8", std::nullopt, "Lint"), task("b7", halfPastOne, "Build")}));

    TempFolder::append(path, queuedNotification("b7"));
    // The queued notification ends b7.
    EXPECT_EQ(running(reader, s), (std::vector{task("b8", std::nullopt, "Lint")}));

    // Replaced by a new file: only what the new one shows.
    const std::string replacement = folder / "new.jsonl";
    TempFolder::write(replacement, shellStart("toolu_3", "c1", "Serve", "2026-03-29T01:30:00.5Z"));
    // Renaming over the path replaces the file. The reader reads the new file from scratch, so b8
    // is gone although no notification ended it.
    std::filesystem::rename(replacement, path);
    EXPECT_EQ(running(reader, s), (std::vector{task("c1", halfPastOne + 0.5, "Serve")}));

    // Truncated: the task table is rebuilt from what is left.
    TempFolder::write(path, queuedNotification("c1"));
    // The file is now shorter than what was read before, so the table is rebuilt from the
    // remaining line. That line ends c1, which leaves nothing running.
    EXPECT_EQ(running(reader, s), std::vector<BackgroundTask>{});

    // Forgotten: the next read starts afresh (and finds nothing running in the file).
    reader.forget(s.id());
    // After forget the next read finds the state empty and reads the file from scratch.
    EXPECT_EQ(running(reader, s), std::vector<BackgroundTask>{});
}

TEST(ClaudeCodeBackgroundTasksTest, AStartOverReadsOnlyTheWindowAtTheEnd) {
    TempFolder folder;
    const std::string path = folder / "t.jsonl";
    const std::string early = shellStart("toolu_1", "early", "Early", "2026-03-29T01:30:00Z");
    const std::string late = shellStart("toolu_2", "late", "Late", "2026-03-29T01:30:01Z");
    // early, then 5000 spaces and a newline, then late; a window of late.size() + 10 bytes taken
    // from the end holds only late.
    TempFolder::write(path, early + std::string(5000, ' ') + "\n" + late);
    ClaudeCodeBackgroundTasks reader(late.size() + 10);
    EXPECT_EQ(running(reader, session(path)), (std::vector{task("late", halfPastOne + 1, "Late")}));
}

TEST(ClaudeCodeBackgroundTasksTest, TiesInStartTimeAreOrderedByIdentifier) {
    TempFolder folder;
    const std::string path = folder / "t.jsonl";
    TempFolder::write(path, shellStart("toolu_1", "b9", "x", "2026-03-29T01:30:00Z") +
                                shellStart("toolu_2", "b10", "y", "2026-03-29T01:30:00Z"));
    ClaudeCodeBackgroundTasks reader(fourMiB);
    // The two starts are equal, so the identifiers are compared as text, and "b10" sorts before
    // "b9".
    EXPECT_EQ(running(reader, session(path)),
              (std::vector{task("b10", halfPastOne, "y"), task("b9", halfPastOne, "x")}));
}

TEST(ClaudeCodeBackgroundTasksTest, APendingDescriptionIsUsedOnceAndTheTableIsBounded) {
    TempFolder folder;
    const std::string path = folder / "t.jsonl";
    std::string text;
    // 101 background calls whose results never come, then one that gets its result.
    for (int i = 0; i <= 100; ++i) {
        text +=
            line({{"type", "assistant"},
                  {"message",
                   {{"content",
                     Json::array({{{"type", "tool_use"},
                                   {"id", "lost" + std::to_string(i)},
                                   {"input", {{"run_in_background", true}, {"description", "Lost"}}}}})}}}});
    }
    text += shellStart("toolu_kept", "b1", "Kept", "2026-03-29T01:30:00Z");
    // A later result for a call whose description was emptied away starts its task without one.
    text +=
        line({{"type", "user"},
              {"message",
               {{"content", Json::array({{{"type", "tool_result"},
                                          {"tool_use_id", "lost0"},
                                          {"content", "Command running in background with ID: b2"}}})}}}});
    // A second result for the same call finds no description left.
    text +=
        line({{"type", "user"},
              {"message",
               {{"content", Json::array({{{"type", "tool_result"},
                                          {"tool_use_id", "toolu_kept"},
                                          {"content", "Command running in background with ID: b3"}}})}}}});
    TempFolder::write(path, text);
    ClaudeCodeBackgroundTasks reader(fourMiB);
    // b2 has no description because lost0's was dropped, and b3 has none because b1 used up
    // toolu_kept's. Neither result line has a timestamp, so both sort first, b2 before b3.
    EXPECT_EQ(running(reader, session(path)),
              (std::vector{task("b2", std::nullopt, std::nullopt), task("b3", std::nullopt, std::nullopt),
                           task("b1", halfPastOne, "Kept")}));
}

TEST(ClaudeCodeBackgroundTasksTest, AReportReplacesTheRunningTasksKeepingWhatWasKnown) {
    TempFolder folder;
    const std::string path = folder / "t.jsonl";
    TempFolder::write(path, shellStart("toolu_1", "T1", "Known", "2026-03-29T01:30:00Z") +
                                shellStart("toolu_2", "T2", "Other", "2026-03-29T01:30:00Z"));
    ClaudeCodeBackgroundTasks reader(fourMiB);
    const auto s = session(path);

    // T2 is missing from the report and is dropped. T1 keeps the start and description the
    // transcript gave it over both reported copies, and T3, which the transcript never named, is
    // taken from the report.
    reader.report({task("T1", 1, "Reported"), task("T3", 2, "New"), task("T1", 3, "Again")}, s);
    EXPECT_EQ(running(reader, s), (std::vector{task("T3", 2, "New"), task("T1", halfPastOne, "Known")}));

    // An empty report empties the list.
    reader.report({}, s);
    EXPECT_EQ(running(reader, s), std::vector<BackgroundTask>{});
}

TEST(ClaudeCodeBackgroundTasksTest, AnUnreadableTranscriptGivesNoReadingAndAReportChangesNothing) {
    ClaudeCodeBackgroundTasks reader(fourMiB);
    const auto unread = session(std::string(PELIMOR_FIXTURES) + "/transcripts/missing.jsonl");
    // The file does not exist. The report leaves no state behind, so the read still gives nothing.
    reader.report({task("T1", std::nullopt, std::nullopt)}, unread);
    EXPECT_EQ(reader.read(unread), std::nullopt);
    // A session with no transcript path gives no reading.
    EXPECT_EQ(reader.read(session(std::nullopt)), std::nullopt);

    TempFolder folder;
    const std::string fifo = folder / "t.jsonl";
    // A FIFO is not a regular file, and opening it for reading would wait for a writer; the read
    // returning nullopt shows it was not read like a transcript.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(reader.read(session(fifo)), std::nullopt);
}

} // namespace
