#include "PelimorCore/TranscriptTail.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pelimor;
using pelimor::testing::TempFolder;
using Change = TranscriptTail::Change;
using Lines = std::vector<std::string>;

namespace pelimor {
void PrintTo(const TranscriptTail::Result &result, std::ostream *out) {
    *out << (result.change == TranscriptTail::Change::appended ? "appended" : "restarted") << " [";
    for (const auto &line : result.lines) {
        *out << " \"" << line << "\"";
    }
    *out << " ]";
}
} // namespace pelimor

namespace {

constexpr std::uint64_t fourMiB = 4194304;

TranscriptTail::Result result(Change change, Lines lines) {
    return TranscriptTail::Result{change, std::move(lines)};
}

struct TranscriptTailTest : ::testing::Test {
    TempFolder folder;
    std::string file = folder / "session.jsonl";
};

TEST_F(TranscriptTailTest, DeliversCompleteLinesAndKeepsTheUnfinishedOne) {
    TempFolder::write(file, "a\nb\nc");
    TranscriptTail tail(fourMiB);
    EXPECT_EQ(tail.read(file), result(Change::restarted, {"a", "b"}));
    EXPECT_EQ(tail.path(), file);
    // Unchanged: nothing new, and the last line stays back until its line feed arrives.
    EXPECT_EQ(tail.read(file), result(Change::appended, {}));
    TempFolder::append(file, "\n");
    EXPECT_EQ(tail.read(file), result(Change::appended, {"c"}));
}

TEST_F(TranscriptTailTest, SkipsEmptyLinesAndKeepsCarriageReturns) {
    TempFolder::write(file, "a\n\n\nb\r\n");
    TranscriptTail tail(fourMiB);
    EXPECT_EQ(tail.read(file), result(Change::restarted, {"a", "b\r"}));
}

TEST_F(TranscriptTailTest, StartsALargeFileAtItsWindowAndDropsTheFirstLineThere) {
    // 12 bytes: "abc\n" "def\n" "ghi\n".
    struct Case {
        std::uint64_t window;
        Lines lines;
    } cases[] = {
        {4, {}},      // the window starts exactly at "ghi", which is still given up
        {6, {"ghi"}}, // "f" is the end of a line whose start was not read
        {11, {"def", "ghi"}},
        {12, {"abc", "def", "ghi"}}, // a file of exactly the window's size is read whole
        {100, {"abc", "def", "ghi"}},
    };
    TempFolder::write(file, "abc\ndef\nghi\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.window);
        TranscriptTail tail(c.window);
        EXPECT_EQ(tail.read(file), result(Change::restarted, c.lines));
    }
}

TEST_F(TranscriptTailTest, AWindowOfZeroStartsAtTheEndAndWaitsForALineFeed) {
    TempFolder::write(file, "old\n");
    TranscriptTail tail(0);
    EXPECT_EQ(tail.read(file), result(Change::restarted, {}));
    TempFolder::append(file, "partial");
    EXPECT_EQ(tail.read(file), result(Change::appended, {}));
    TempFolder::append(file, " end\nnew\n");
    EXPECT_EQ(tail.read(file), result(Change::appended, {"new"}));
}

TEST_F(TranscriptTailTest, StartsOverOnATruncatedReplacedOrOtherFile) {
    TranscriptTail tail(fourMiB);
    TempFolder::write(file, "one\ntwo\nhalf");
    ASSERT_EQ(tail.read(file), result(Change::restarted, {"one", "two"}));

    // Truncated in place: the unfinished "half" must not be glued to the new text.
    TempFolder::write(file, "x\n");
    EXPECT_EQ(tail.read(file), result(Change::restarted, {"x"}));

    // Replaced by a larger file under the same name: another file number.
    const std::string replacement = folder / "replacement.jsonl";
    TempFolder::write(replacement, "x\ny\nz\n");
    std::filesystem::rename(replacement, file);
    EXPECT_EQ(tail.read(file), result(Change::restarted, {"x", "y", "z"}));

    // Another path.
    const std::string other = folder / "other.jsonl";
    TempFolder::write(other, "p\n");
    EXPECT_EQ(tail.read(other), result(Change::restarted, {"p"}));
    EXPECT_EQ(tail.path(), other);
}

TEST_F(TranscriptTailTest, AMissingFileYieldsNothingUntilItIsCreated) {
    TranscriptTail tail(fourMiB);
    TempFolder::write(file, "a\n");
    ASSERT_EQ(tail.read(file), result(Change::restarted, {"a"}));
    // Made before the old one goes, so that it cannot get the old file number back.
    const std::string recreated = folder / "recreated.jsonl";
    TempFolder::write(recreated, "a\nb\n");
    std::filesystem::remove(file);
    EXPECT_EQ(tail.read(file), std::nullopt);
    std::filesystem::rename(recreated, file);
    EXPECT_EQ(tail.read(file), result(Change::restarted, {"a", "b"}));
}

TEST_F(TranscriptTailTest, AnUnchangedFileIsNotOpened) {
    TempFolder::write(file, "a\n");
    TranscriptTail tail(fourMiB);
    ASSERT_EQ(tail.read(file), result(Change::restarted, {"a"}));

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, file.c_str(), IN_OPEN), 0);
    EXPECT_EQ(tail.read(file), result(Change::appended, {}));
    alignas(inotify_event) char events[4096];
    EXPECT_EQ(::read(watch, events, sizeof events), -1) << "the transcript was opened";

    // The watch itself works: growth is read.
    TempFolder::append(file, "b\n");
    EXPECT_GT(::read(watch, events, sizeof events), 0) << "the append's own open";
    EXPECT_EQ(tail.read(file), result(Change::appended, {"b"}));
    EXPECT_GT(::read(watch, events, sizeof events), 0);
    ::close(watch);
}

TEST_F(TranscriptTailTest, NeverOpensWhatIsNotARegularFile) {
    const std::string fifo = folder / "fifo.jsonl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string directory = folder / "folder.jsonl";
    std::filesystem::create_directory(directory);

    // Opening a FIFO for reading would wait for a writer forever.
    for (const std::string &path : {fifo, directory, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        TranscriptTail tail(fourMiB);
        EXPECT_EQ(tail.read(path), std::nullopt);
        EXPECT_EQ(tail.path(), std::nullopt);
    }

    // A followed file swapped for a FIFO is not read either, and the tail keeps its place.
    TranscriptTail tail(fourMiB);
    TempFolder::write(file, "a\n");
    ASSERT_EQ(tail.read(file), result(Change::restarted, {"a"}));
    std::filesystem::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(tail.read(file), std::nullopt);
}

TEST_F(TranscriptTailTest, AHugeAppendIsReadFromTheWindowAtItsEnd) {
    // A small window keeps the append huge beside it and yet cheap to read whole, so that a tail
    // that did read it all fails in a moment instead of taking the machine's memory.
    constexpr std::uint64_t window = 4096;
    TempFolder::write(file, "first\n");
    TranscriptTail tail(window);
    ASSERT_EQ(tail.read(file), result(Change::restarted, {"first"}));

    // A thousand windows of hole (no disk used), then one line: only the last window is read, as a
    // start-over.
    constexpr off_t huge = 1000 * window;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, huge), 0);
    const std::string_view last = "\nlast\n";
    ASSERT_EQ(::pwrite(fd, last.data(), last.size(), huge), static_cast<ssize_t>(last.size()));
    EXPECT_EQ(tail.read(file), result(Change::restarted, {"last"}));

    // Following on normally afterwards.
    ASSERT_EQ(::pwrite(fd, "more\n", 5, huge + static_cast<off_t>(last.size())), 5);
    EXPECT_EQ(tail.read(file), result(Change::appended, {"more"}));
    ::close(fd);
}

TEST_F(TranscriptTailTest, GivesUpALineLongerThanTheWindow) {
    TempFolder::write(file, "a\n");
    TranscriptTail tail(1024);
    ASSERT_EQ(tail.read(file), result(Change::restarted, {"a"}));
    TempFolder::append(file, std::string(1000, 'x'));
    EXPECT_EQ(tail.read(file), result(Change::appended, {}));
    TempFolder::append(file, std::string(100, 'x'));
    EXPECT_EQ(tail.read(file), result(Change::appended, {}));
    // The rest of the over-long line goes with it; the next line comes through whole.
    TempFolder::append(file, "yy\nz\n");
    EXPECT_EQ(tail.read(file), result(Change::appended, {"z"}));
}

// Between calls a tail holds only a short unfinished line: a file without a line feed in its window
// (a 5 GB hole, as a hostile transcript) keeps nothing, and a long unfinished line is read again from
// its start in the file, so it still comes through whole when its line feed arrives.
TEST_F(TranscriptTailTest, HoldsLittleBetweenCallsWhateverTheFileHolds) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{5} * 1000 * 1000 * 1000), 0);
    ::close(fd);
    TranscriptTail tail(fourMiB);
    EXPECT_EQ(tail.read(file), result(Change::restarted, {}));
    EXPECT_EQ(tail.heldBytes(), 0u);
    TempFolder::append(file, std::string(200, 'x'));
    EXPECT_EQ(tail.read(file), result(Change::appended, {}));
    EXPECT_EQ(tail.heldBytes(), 0u) << "a fragment to be dropped is not kept";
    TempFolder::append(file, "\nshort");
    EXPECT_EQ(tail.read(file), result(Change::appended, {}));
    EXPECT_EQ(tail.heldBytes(), 5u);

    const std::string longLine = std::string(TranscriptTail::heldLineLimit * 3, 'l');
    TempFolder::append(file, "\n" + longLine.substr(0, 1000));
    EXPECT_EQ(tail.read(file), result(Change::appended, {"short"}));
    TempFolder::append(file, longLine.substr(1000, TranscriptTail::heldLineLimit * 2));
    EXPECT_EQ(tail.read(file), result(Change::appended, {}));
    EXPECT_EQ(tail.heldBytes(), 0u);
    TempFolder::append(file, longLine.substr(1000 + TranscriptTail::heldLineLimit * 2));
    EXPECT_EQ(tail.read(file), result(Change::appended, {}));
    TempFolder::append(file, "\nnext\n");
    EXPECT_EQ(tail.read(file), result(Change::appended, {longLine, "next"}));
    EXPECT_EQ(tail.heldBytes(), 0u);
}

// A long unfinished line that grows past the window is given up like one that arrives that long.
TEST_F(TranscriptTailTest, GivesUpALongLineThatGrowsPastTheWindow) {
    TempFolder::write(file, "a\n");
    TranscriptTail tail(TranscriptTail::heldLineLimit * 2);
    ASSERT_EQ(tail.read(file), result(Change::restarted, {"a"}));
    for (int i = 0; i < 3; ++i) {
        TempFolder::append(file, std::string(TranscriptTail::heldLineLimit - 10, 'x'));
        EXPECT_EQ(tail.read(file), result(Change::appended, {}));
    }
    TempFolder::append(file, "yy\nz\n");
    EXPECT_EQ(tail.read(file), result(Change::appended, {"z"}));
}

TEST_F(TranscriptTailTest, ModificationDateKeepsFractionsOfASecond) {
    TempFolder::write(file, "a\n");
    const timespec times[2] = {{0, UTIME_OMIT}, {1'774'747'800, 123'456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    const auto date = TranscriptTail::modificationDate(file);
    ASSERT_TRUE(date);
    EXPECT_NEAR(date->secondsSince1970, 1'774'747'800.123456789, 1e-6);
    EXPECT_EQ(TranscriptTail::modificationDate(folder / "missing"), std::nullopt);
}

} // namespace
