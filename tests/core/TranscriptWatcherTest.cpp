/*
 * Checks TranscriptWatcher::grownSessions, which is given the same session list on each call and
 * answers the keys of sessions whose transcript file is larger than at the previous call. Each
 * test writes files of chosen sizes into its own temporary folder, made in SetUp and removed in
 * TearDown, and then alternates file changes with calls. The expected key lists show the
 * per-session size the watcher remembers. A first sighting only records the size, and a shrink, a
 * gap, a non-regular file or an unwatched state replaces or drops that size.
 */
#include "PelimorCore/TranscriptWatcher.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdlib.h>

using namespace pelimor;
namespace fs = std::filesystem;

namespace {

class TranscriptWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the six X's in place, so the pattern has to be a writable array rather
        // than a string literal.
        char pattern[] = "/tmp/pelimor-transcripts-XXXXXX";
        folder = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(folder); }

    static void append(const fs::path &path, std::size_t bytes) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement. The
        // new size is therefore on disk before the next grownSessions call, and each call grows
        // the file by exactly `bytes`.
        std::ofstream(path, std::ios::binary | std::ios::app) << std::string(bytes, 'x');
    }
    static void rewrite(const fs::path &path, std::size_t bytes) {
        // Truncating sets the file to exactly `bytes`, which is how the tests shrink a transcript
        // below its recorded size.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(bytes, 'x');
    }

    // Leaving transcriptPath unset for nullopt gives a session without a transcript. The tests
    // expect keys in the form "claude:<id>".
    AgentSession session(const std::string &id, AgentState state, std::optional<fs::path> transcript) const {
        AgentSession s{AgentKind::claude, id, state};
        if (transcript) {
            s.transcriptPath = transcript->string();
        }
        return s;
    }

    fs::path folder;
    TranscriptWatcher watcher;
    using Keys = std::vector<std::string>;
};

TEST_F(TranscriptWatcherTest, ReportsGrowthOnceAndNeverOnFirstSighting) {
    const fs::path file = folder / "a.jsonl";
    append(file, 100);
    const std::vector<AgentSession> sessions = {session("a", AgentState::working, file)};

    // The first call only records 100 bytes, so it reports nothing even though the file exists.
    EXPECT_EQ(watcher.grownSessions(sessions), Keys{});
    append(file, 1);
    EXPECT_EQ(watcher.grownSessions(sessions), Keys{"claude:a"});
    // The previous call moved the reference to 101, so an unchanged file reports nothing.
    EXPECT_EQ(watcher.grownSessions(sessions), Keys{});
}

TEST_F(TranscriptWatcherTest, ShrunkFileBecomesTheNewReference) {
    const fs::path file = folder / "a.jsonl";
    append(file, 500);
    const std::vector<AgentSession> sessions = {session("a", AgentState::stalled, file)};
    watcher.grownSessions(sessions);

    rewrite(file, 10);
    // 10 is below the recorded 500, so nothing is reported, but 10 becomes the new reference.
    // Appending 5 then reads as growth (15 > 10).
    EXPECT_EQ(watcher.grownSessions(sessions), Keys{});
    append(file, 5); // still far below the old 500 bytes
    EXPECT_EQ(watcher.grownSessions(sessions), Keys{"claude:a"});
}

TEST_F(TranscriptWatcherTest, DeletedFileIsSkippedAndForgotten) {
    const fs::path file = folder / "a.jsonl";
    append(file, 100);
    const std::vector<AgentSession> sessions = {session("a", AgentState::working, file)};
    watcher.grownSessions(sessions);

    fs::remove(file);
    // A missing file reports nothing and forgets its size. The 200-byte file that comes back is a
    // first sighting, and only the following 201 counts as growth.
    EXPECT_EQ(watcher.grownSessions(sessions), Keys{});
    append(file, 200); // back, and larger than before the gap, but the gap reset the reference
    EXPECT_EQ(watcher.grownSessions(sessions), Keys{});
    append(file, 1);
    EXPECT_EQ(watcher.grownSessions(sessions), Keys{"claude:a"});
}

TEST_F(TranscriptWatcherTest, ReplacementIsJudgedBySizeAndOnlyRegularFilesCount) {
    const fs::path file = folder / "a.jsonl";
    const fs::path other = folder / "b.jsonl";
    append(file, 100);
    const std::vector<AgentSession> sessions = {session("a", AgentState::working, file)};
    watcher.grownSessions(sessions);

    // A larger file renamed over the transcript reads as growth.
    append(other, 150);
    fs::rename(other, file);
    // The reference was 100 and the renamed-in file has 150 bytes, so this is growth, and 150
    // becomes the reference.
    EXPECT_EQ(watcher.grownSessions(sessions), Keys{"claude:a"});

    // A symlink in its place is not followed, even to a larger file, and drops the reference.
    append(other, 1000);
    fs::remove(file);
    fs::create_symlink(other, file);
    EXPECT_EQ(watcher.grownSessions(sessions), Keys{});
    fs::remove(file);
    append(file, 2000);
    // The symlink dropped the reference, so the 2000-byte regular file is only recorded. The
    // directory below does the same, and only 10 → 11 is reported.
    EXPECT_EQ(watcher.grownSessions(sessions), Keys{});

    // So does a folder.
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_EQ(watcher.grownSessions(sessions), Keys{});
    fs::remove(file);
    append(file, 10);
    EXPECT_EQ(watcher.grownSessions(sessions), Keys{});
    append(file, 1);
    EXPECT_EQ(watcher.grownSessions(sessions), Keys{"claude:a"});
}

TEST_F(TranscriptWatcherTest, OnlyWorkingAndStalledSessionsAreWatched) {
    for (AgentState state : {AgentState::waitingOnUser, AgentState::waitingOnQuota, AgentState::done}) {
        SCOPED_TRACE(std::string(rawValue(state)));
        const fs::path file = folder / (std::string(rawValue(state)) + ".jsonl");
        append(file, 100);
        // Each state gets a fresh watcher because every iteration uses the same key "claude:a"
        // with a different file. A shared watcher would carry one iteration's size into the next.
        TranscriptWatcher fresh;
        fresh.grownSessions(std::vector{session("a", AgentState::working, file)});

        append(file, 1);
        // Sizes by step: 100 recorded while working, 101 seen while unwatched (dropped), 102
        // recorded again, 103 reported.
        EXPECT_EQ(fresh.grownSessions(std::vector{session("a", state, file)}), Keys{});
        // Its size was dropped while it was not watched: back at work, the first call only records.
        append(file, 1);
        EXPECT_EQ(fresh.grownSessions(std::vector{session("a", AgentState::working, file)}), Keys{});
        append(file, 1);
        EXPECT_EQ(fresh.grownSessions(std::vector{session("a", AgentState::working, file)}),
                  Keys{"claude:a"});
    }
}

TEST_F(TranscriptWatcherTest, ReportsInTheGivenOrderAndSkipsSessionsWithoutTranscript) {
    const fs::path a = folder / "a.jsonl";
    const fs::path b = folder / "b.jsonl";
    append(a, 1);
    append(b, 1);
    // The list mixes watched files with a session that has no path and one whose file does not
    // exist. Only b and a can grow, and they are reported in list order, not by name.
    const std::vector<AgentSession> sessions = {
        session("b", AgentState::working, b),
        session("none", AgentState::working, std::nullopt),
        session("missing", AgentState::working, folder / "missing.jsonl"),
        session("a", AgentState::stalled, a),
    };
    watcher.grownSessions(sessions);
    append(a, 1);
    append(b, 1);
    EXPECT_EQ(watcher.grownSessions(sessions), (Keys{"claude:b", "claude:a"}));
}

} // namespace
