/*
 * Exercises the background-task reader against a temporary root, where shell status files live
 * under tmp/<project hash>/background-shells/<session> and agent meta files under
 * projects/<sanitized folder>/subagents/<session>. Each test writes JSON files with chosen
 * modification times, builds a reader through the fixture with an injected clock, and checks the
 * running tasks and the newest write date it reports. The reader calls the fixture's clock lambda
 * on every read, so tests move time by assigning to the clock field between reads. Static helpers
 * are also tested directly: how the root is picked from the environment, how folder names are
 * derived and how dates parse.
 */
#include "PelimorCore/QwenCodeBackgroundTasks.h"

#include "PelimorCore/Pelimor.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace pelimor;
using pelimor::testing::TempFolder;
using Json = nlohmann::json;

namespace {

// 2026-03-29T01:30:00Z
constexpr double halfPastOne = 1'774'747'800;
// The shell folder name for "/w/app"; FolderNames checks that projectHash yields exactly this, so
// the fixture's shells path is the one the reader computes.
const std::string appHash = "ece9371bedcbc1139e32f73cc67f0e41d989923d6c820725b6bc0a499922f610";

// Builds an expected task; a missing start stays nullopt rather than becoming a zero date, which
// matches a file with no startTime.
BackgroundTask task(std::string id, std::optional<double> start, std::optional<std::string> description) {
    return BackgroundTask{std::move(id),
                          start ? std::optional<Date>(Date::fromSince1970(*start)) : std::nullopt,
                          std::move(description)};
}

// Sets only the modification time, since UTIME_OMIT leaves the access time; the fraction goes into
// nanoseconds, e.g. 1.25 becomes 1 s and 250000000 ns.
void setModified(const std::string &path, double seconds) {
    const timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9)}};
    // ASSERT in a void helper only returns from the helper, so the calling test goes on after a
    // failure here.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A pid that no process can have: the kernel hands out pids below this number.
std::int32_t deadPid() {
    std::int32_t max = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> max;
    return max;
}

// The pid is a Json value so a test can pass a number or a string; the two-line default command is
// expected back as just "npm run dev", its first line.
Json shell(std::string id, Json pid, std::string command = "npm run dev\n--port 3000") {
    return {{"status", "running"},
            {"id", std::move(id)},
            {"pid", std::move(pid)},
            {"startTime", "2026-03-29T01:30:00.000Z"},
            {"command", std::move(command)}};
}

// Created one second after halfPastOne, so expected agent tasks start at halfPastOne + 1; the
// description's line break is expected back whole.
Json agent(std::string id, std::string parent = "s1") {
    return {{"status", "running"},
            {"isBackgrounded", true},
            {"agentId", std::move(id)},
            {"parentSessionId", std::move(parent)},
            {"createdAt", "2026-03-29T01:30:01Z"},
            {"description", "Review the diff\nthoroughly"}};
}

struct QwenCodeBackgroundTasksTest : ::testing::Test {
    TempFolder root;
    Date clock = Date::fromSince1970(halfPastOne);
    // The session's shell folder in the place the reader looks first for session "s1".
    std::string shells = root / ("tmp/" + appHash + "/background-shells/s1");
    // "-w-app" is the sanitized form of the session's working folder "/w/app".
    std::string agents = root / "projects/-w-app/subagents/s1";

    // The flag is passed as the reader's process-check switch; the lambda captures this, so later
    // assignments to clock are seen by an existing reader.
    std::unique_ptr<QwenCodeBackgroundTasks> reader(bool checks = true) {
        return std::make_unique<QwenCodeBackgroundTasks>(root.path(), checks, [this] { return clock; });
    }

    static AgentSession session(std::string id = "s1", std::optional<std::string> cwd = "/w/app",
                                std::optional<std::string> transcript = std::nullopt) {
        AgentSession s{};
        s.agent = AgentKind::qwen;
        s.sessionID = std::move(id);
        s.cwd = std::move(cwd);
        s.transcriptPath = std::move(transcript);
        return s;
    }

    // Writes the file, then stamps its modification time, and returns the path so a test can
    // rewrite or remove it.
    static std::string write(const std::string &path, const Json &json, double modified = halfPastOne) {
        TempFolder::write(path, json.dump());
        setModified(path, modified);
        return path;
    }
};

// The runtime folder wins over QWEN_HOME, "~" expands to the real home, an empty value counts as
// unset, and a HOME entry in the map does not move the default away from the real home.
TEST_F(QwenCodeBackgroundTasksTest, EnvironmentRoot) {
    const auto home = Pelimor::realHomeDirectory();
    struct Case {
        QwenCodeBackgroundTasks::Environment environment;
        std::filesystem::path root;
    } cases[] = {
        {{{"QWEN_RUNTIME_DIR", "~/runtime"}, {"QWEN_HOME", "/q"}}, home / "runtime"},
        {{{"QWEN_RUNTIME_DIR", "~"}}, home},
        {{{"QWEN_RUNTIME_DIR", ""}, {"QWEN_HOME", "/q"}}, "/q"},
        {{{"QWEN_HOME", "/q"}}, "/q"},
        {{{"HOME", "/elsewhere"}}, home / ".qwen"},
        {{}, home / ".qwen"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.root);
        EXPECT_EQ(QwenCodeBackgroundTasks::environmentRoot(c.environment), c.root);
    }
}

TEST_F(QwenCodeBackgroundTasksTest, FolderNames) {
    EXPECT_EQ(QwenCodeBackgroundTasks::projectHash("/w/app"), appHash);
    struct Case {
        const char *folder;
        const char *name;
    } cases[] = {
        {"/w/my app", "-w-my-app"},
        {"/w/App_2.0", "-w-App-2-0"},
        {"/w/café", "-w-caf-"}, // one "-" per character, not per byte
        {"/w/日本", "-w---"},
        {"/w/\xFF", "-w--"},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(QwenCodeBackgroundTasks::sanitized(c.folder), c.name);
    }
}

// Accepted: Z or an offset with or without a colon, and a fraction of at least one digit; e.g.
// 03:30:00+0200 is 01:30:00Z. Rejected: impossible dates, hour 24, a space for T, no zone, and any
// value that is not a string.
TEST_F(QwenCodeBackgroundTasksTest, Dates) {
    struct Case {
        Json value;
        std::optional<double> date;
    } cases[] = {
        {"2026-03-29T01:30:00Z", halfPastOne},
        {"2026-03-29T01:30:00.250Z", halfPastOne + 0.25},
        {"2026-03-29T03:30:00+0200", halfPastOne},
        {"2026-03-29T03:30:00.5+02:00", halfPastOne + 0.5},
        {"2026-03-28T23:30:00-0200", halfPastOne},
        {"2024-02-29T00:00:00Z", 1'709'164'800},
        {"2026-02-29T00:00:00Z", std::nullopt},
        {"2026-03-29T24:00:00Z", std::nullopt},
        {"2026-03-29 01:30:00Z", std::nullopt},
        {"2026-03-29T01:30:00", std::nullopt},
        {"2026-03-29T01:30:00.Z", std::nullopt},
        {"2026-03-29", std::nullopt},
        {"", std::nullopt},
        {1774747800, std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.dump());
        const auto date = QwenCodeBackgroundTasks::date(c.value);
        ASSERT_EQ(date.has_value(), c.date.has_value());
        if (date) {
            EXPECT_NEAR(date->secondsSince1970, *c.date, 1e-6);
        }
    }
}

// Only shell-*.status and agent-*.meta.json names count, so shell-2.json and notes.meta.json are
// ignored; the shell sorts first by its earlier start, and lastWrite is the newest file date, the
// agent file's +9.
TEST_F(QwenCodeBackgroundTasksTest, ReadsShellsAndAgentsOfTheSession) {
    write(shells + "/shell-1.status", shell("sh1", ::getpid()), halfPastOne + 5);
    write(agents + "/agent-1.meta.json", agent("ag1"), halfPastOne + 9);
    write(shells + "/shell-2.json", shell("wrong-name", 1));
    write(agents + "/notes.meta.json", agent("wrong-name"));

    const auto reading = reader()->read(session());
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->running, (std::vector{task("sh1", halfPastOne, "npm run dev"),
                                             task("ag1", halfPastOne + 1, "Review the diff\nthoroughly")}));
    EXPECT_EQ(reading->lastWrite, Date::fromSince1970(halfPastOne + 9));
}

// reader(false) skips process checks, so pid 1 is not probed; an agent with no parent session
// counts, but one naming another session does not.
TEST_F(QwenCodeBackgroundTasksTest, WhatAFileMustSayToCountAsRunning) {
    Json notRunning = shell("x", 1);
    notRunning["status"] = "completed";
    Json noStatus = shell("x", 1);
    noStatus.erase("status");
    Json emptyID = shell("", 1);
    Json foreground = agent("x");
    foreground["isBackgrounded"] = false;
    Json orphan = agent("orphan");
    orphan.erase("parentSessionId");
    struct Case {
        const char *name;
        Json contents;
        std::optional<BackgroundTask> task;
    } cases[] = {
        {"shell-a.status", notRunning, std::nullopt},
        {"shell-a.status", noStatus, std::nullopt},
        {"shell-a.status", emptyID, std::nullopt},
        {"shell-a.status", Json::array({shell("x", 1)}), std::nullopt},
        {"agent-a.meta.json", foreground, std::nullopt},
        {"agent-a.meta.json", agent(""), std::nullopt},
        {"agent-a.meta.json", agent("x", "another session"), std::nullopt},
        {"agent-a.meta.json", orphan, task("orphan", halfPastOne + 1, "Review the diff\nthoroughly")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.contents.dump());
        const std::string place = std::string(c.name).starts_with("shell-") ? shells : agents;
        // Both trees are cleared each round so exactly one file is present per case.
        std::filesystem::remove_all(root.path() / "tmp");
        std::filesystem::remove_all(root.path() / "projects");
        write(place + "/" + c.name, c.contents, halfPastOne + 42);
        const auto reading = reader(false)->read(session());
        ASSERT_TRUE(reading);
        EXPECT_EQ(reading->running, c.task ? std::vector{*c.task} : std::vector<BackgroundTask>{});
        // Whatever it says, the file was written then.
        EXPECT_EQ(reading->lastWrite, Date::fromSince1970(halfPastOne + 42));
    }
}

// The padding pushes the file past the size the reader will parse, and the fifo is not opened, yet
// the newer of their dates, +3, still becomes lastWrite.
TEST_F(QwenCodeBackgroundTasksTest, AnOversizedFileOrAFifoIsNotReadButItsDateCounts) {
    Json big = shell("big", 1);
    big["padding"] = std::string(262144, 'x');
    write(shells + "/shell-big.status", big, halfPastOne + 3);
    const std::string fifo = shells + "/shell-fifo.status";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    setModified(fifo, halfPastOne + 2);
    const auto reading = reader()->read(session());
    ASSERT_TRUE(reading);
    EXPECT_TRUE(reading->running.empty());
    EXPECT_EQ(reading->lastWrite, Date::fromSince1970(halfPastOne + 3));
}

// With checks, only the dead pid is dropped, leaving live, zero and text; without checks all four
// stay.
TEST_F(QwenCodeBackgroundTasksTest, ShellsWhoseProcessIsGoneAreDroppedOnlyWithProcessChecks) {
    write(shells + "/shell-dead.status", shell("dead", deadPid()));
    write(shells + "/shell-live.status", shell("live", ::getpid()));
    // A pid of 0 or below would name a process group: never probed.
    write(shells + "/shell-zero.status", shell("zero", 0));
    // A pid given as text is kept even with checks on.
    write(shells + "/shell-text.status", shell("text", "123"));

    const auto checked = reader(true)->read(session());
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->running.size(), 3u);
    for (const auto &t : checked->running) {
        EXPECT_NE(t.id, "dead");
    }
    const auto unchecked = reader(false)->read(session());
    ASSERT_TRUE(unchecked);
    EXPECT_EQ(unchecked->running.size(), 4u);
}

// The quick look only tries the folders named by the hash and the sanitized working folder; a
// folder under another project name waits for the full search, which runs again only 15 seconds
// after the last one.
TEST_F(QwenCodeBackgroundTasksTest, AFolderElsewhereIsFoundByTheFullSearchAtMostEvery15Seconds) {
    auto qwen = reader();
    const auto s = session();
    // Nothing exists yet, so this read finds no folder and sets the time of the last full search.
    EXPECT_EQ(qwen->read(s), std::nullopt); // first full search at t0

    // Under a project folder that the working folder does not name: only the full search finds it.
    write(root / "projects/renamed/subagents/s1/agent-1.meta.json", agent("ag1"));
    const Date firstSearch = clock;
    clock = firstSearch + 14.9;
    EXPECT_EQ(qwen->read(s), std::nullopt);
    clock = firstSearch + 15;
    const auto reading = qwen->read(s);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->running.size(), 1u);

    // Found once, kept: the shell folder appears where the quick look finds it.
    write(shells + "/shell-1.status", shell("sh1", ::getpid()));
    // Two tasks: the agent from the remembered folder and the shell found by the quick look.
    EXPECT_EQ(qwen->read(s)->running.size(), 2u);
}

// After the clock moves back an hour the time since the last search is negative, yet the full
// search still runs and finds the renamed folder.
TEST_F(QwenCodeBackgroundTasksTest, AClockSetBackDoesNotHoldTheSearchOff) {
    auto qwen = reader();
    EXPECT_EQ(qwen->read(session()), std::nullopt);
    write(root / "projects/renamed/subagents/s1/agent-1.meta.json", agent("ag1"));
    clock = clock - 3600;
    EXPECT_TRUE(qwen->read(session()));
}

// Identifiers that are a dot, two dots, contain a separator or a NUL, or are empty give no reading
// even though the joined folders exist.
TEST_F(QwenCodeBackgroundTasksTest, SessionIdentifiersThatAreNotANameAreRefused) {
    // "subagents/.." would be the project folder itself, which exists.
    std::filesystem::create_directories(root / "projects/-w-app/subagents");
    std::filesystem::create_directories(root / ("tmp/" + appHash + "/background-shells"));
    using namespace std::string_literals;
    // The s suffix keeps the embedded NUL in "..\0x" as part of the string.
    for (const std::string &id : {"."s, ".."s, "a/b"s, "../s1"s, ""s, "..\0x"s}) {
        SCOPED_TRACE(id);
        auto qwen = reader();
        EXPECT_EQ(qwen->read(session(id)), std::nullopt);
    }
}

// The root found above the transcript is read before the default root, and the transcript's own
// date, +100, counts toward lastWrite.
TEST_F(QwenCodeBackgroundTasksTest, TheTranscriptsRootIsSearchedFirstAndItsDateCounts) {
    TempFolder other;
    const std::string transcript = other / "projects/p/chats/t.jsonl";
    TempFolder::write(transcript, "{}\n");
    setModified(transcript, halfPastOne + 100);
    write(other / ("tmp/" + appHash + "/background-shells/s1/shell-1.status"),
          shell("from-transcript-root", 1));
    write(shells + "/shell-1.status", shell("from-default-root", 1));
    write(other / "projects/p/subagents/s1/agent-1.meta.json", agent("ag1"));

    const auto reading = reader(false)->read(session("s1", "/w/app", transcript));
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->running, (std::vector{task("from-transcript-root", halfPastOne, "npm run dev"),
                                             task("ag1", halfPastOne + 1, "Review the diff\nthoroughly")}));
    EXPECT_EQ(reading->lastWrite, Date::fromSince1970(halfPastOne + 100));
}

// Parsed results are kept per file and reused while the modification time is unchanged, so new
// contents under the old date are not read; a removed file drops out of the reading.
TEST_F(QwenCodeBackgroundTasksTest, AFileIsParsedAgainOnlyWhenItsDateChanges) {
    const std::string file = write(shells + "/shell-1.status", shell("before", 1));
    auto qwen = reader(false);
    ASSERT_EQ(qwen->read(session())->running.front().id, "before");

    write(file, shell("after", 1), halfPastOne);
    EXPECT_EQ(qwen->read(session())->running.front().id, "before");
    setModified(file, halfPastOne + 1);
    EXPECT_EQ(qwen->read(session())->running.front().id, "after");

    std::filesystem::remove(file);
    EXPECT_TRUE(qwen->read(session())->running.empty());
    qwen->forget(session().id());
}

// A task with no start sorts first; equal starts compare identifiers as strings, so "b10" precedes
// "b9".
TEST_F(QwenCodeBackgroundTasksTest, EqualStartTimesAreOrderedByIdentifier) {
    write(shells + "/shell-1.status", shell("b9", 1));
    write(shells + "/shell-2.status", shell("b10", 1));
    Json unknownStart = shell("z", 1);
    unknownStart.erase("startTime");
    write(shells + "/shell-3.status", unknownStart);
    const auto reading = reader(false)->read(session());
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->running,
              (std::vector{task("z", std::nullopt, "npm run dev"), task("b10", halfPastOne, "npm run dev"),
                           task("b9", halfPastOne, "npm run dev")}));
}

} // namespace
