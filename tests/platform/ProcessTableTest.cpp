#include "platform/proc/ProcessTable.h"

#include <csignal>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace pelimor::platform;
namespace fs = std::filesystem;

namespace {

// A proc tree of the real shape in a temp folder.
class ProcessTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelimor-proc-XXXXXX";
        root = mkdtemp(pattern);
        write("stat", "cpu  1 2 3 4\nintr 5\nbtime 1700000000\nprocesses 9\n");
    }
    void TearDown() override { fs::remove_all(root); }

    void write(const fs::path &relative, std::string_view data) {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative, std::ios::binary) << data;
    }
    void link(const fs::path &relative, const std::string &target) {
        fs::create_directories((root / relative).parent_path());
        fs::create_symlink(target, root / relative);
    }
    static long ticks() { return sysconf(_SC_CLK_TCK); }
    // A stat line with the given name, parent, CPU ticks, start ticks and thread count; other fields
    // are filler.
    static std::string statLine(int pid, std::string_view name, int parent, long utime, long stime,
                                long start, int threads = 1) {
        std::ostringstream line;
        line << pid << " (" << name << ") S " << parent;
        for (int field = 5; field <= 13; ++field) {
            line << " 0";
        }
        line << ' ' << utime << ' ' << stime << " 0 0 20 0 " << threads << " 0 " << start
             << " 12345 678 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n";
        return line.str();
    }

    fs::path root;
};

TEST_F(ProcessTableTest, ReadsOneProcessFromItsFiles) {
    link("42/exe", "/usr/lib/node_modules/@anthropic-ai/claude-code/bin/claude.exe (deleted)");
    link("42/cwd", "/home/ada/project");
    write("42/cmdline", std::string("claude\0--resume\0\0last\0", 22));
    // A name that holds ") " and blanks must not shift the fields after it.
    write("42/stat", statLine(42, "we ird) (x", 7, 3 * ticks(), ticks(), 50 * ticks(), 9));

    ProcProcessTable table(root);
    EXPECT_EQ(table.executable(42), "/usr/lib/node_modules/@anthropic-ai/claude-code/bin/claude.exe");
    EXPECT_EQ(table.currentDirectory(42), "/home/ada/project");
    EXPECT_EQ(table.arguments(42), (std::vector<std::string>{"claude", "--resume", "", "last"}));
    const auto status = table.status(42);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->parent, 7);
    EXPECT_DOUBLE_EQ(status->cpuSeconds, 4.0);
    ASSERT_TRUE(status->startTime);
    EXPECT_DOUBLE_EQ(*status->startTime, 1700000050.0);
    EXPECT_EQ(status->startTicks, 50u * static_cast<std::uint64_t>(ticks()));
    EXPECT_EQ(status->threads, 9);
    EXPECT_EQ(table.parent(42), 7);
}

TEST_F(ProcessTableTest, ReadsOneVariableOfTheEnvironmentAProcessStartedWith) {
    // The last entry has no closing NUL when the block was cut; a prefix of a name is not the name,
    // and a value may hold "=".
    write(
        "42/environ",
        std::string("CODEX_HOMEX=/no\0CODEX=/no\0HOME=/home/ada\0CODEX_HOME=/srv/c=x\0EMPTY=\0TAIL=end", 76));
    ProcProcessTable table(root);
    const struct {
        const char *name;
        std::optional<std::string> value;
    } cases[] = {{"CODEX_HOME", "/srv/c=x"},  {"HOME", "/home/ada"},    {"EMPTY", ""},     {"TAIL", "end"},
                 {"CODEX_HOM", std::nullopt}, {"ABSENT", std::nullopt}, {"", std::nullopt}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(table.environmentVariable(42, c.name), c.value);
    }
    EXPECT_EQ(table.environmentVariable(43, "HOME"), std::nullopt) << "a process that is gone";
}

TEST_F(ProcessTableTest, TellsAZombieFromALiveProcess) {
    write("42/stat", statLine(42, "codex", 7, 0, 0, ticks()));
    std::string ended = statLine(43, "codex", 7, 0, 0, ticks());
    ended.replace(ended.find(") S "), 4, ") Z ");
    write("43/stat", ended);
    ProcProcessTable table(root);
    ASSERT_TRUE(table.status(42) && table.status(43));
    EXPECT_FALSE(table.status(42)->zombie);
    EXPECT_TRUE(table.status(43)->zombie);
}

TEST_F(ProcessTableTest, ListsThreadsAndTheChildrenEachOneStarted) {
    // The kernel lists a thread's children in the order they were started, not by identifier.
    write("42/task/42/children", "907 43 ");
    write("42/task/45/children", "");
    write("42/task/51/children", "88\n");
    fs::create_directories(root / "42/task/stray");

    ProcProcessTable table(root);
    EXPECT_TRUE(table.listsChildren());
    EXPECT_EQ(table.threads(42), (std::vector<ProcessID>{42, 45, 51}));
    EXPECT_EQ(table.children(42, 42), (std::vector<ProcessID>{907, 43}));
    EXPECT_EQ(table.children(42, 45), std::vector<ProcessID>{});
    EXPECT_EQ(table.children(42, 51), std::vector<ProcessID>{88});
    // A thread or process that ended is not a kernel without children lists.
    EXPECT_EQ(table.children(42, 46), std::nullopt);
    EXPECT_EQ(table.children(404, 404), std::nullopt);
    EXPECT_TRUE(table.threads(404).empty());
    EXPECT_TRUE(table.listsChildren());
}

TEST_F(ProcessTableTest, AKernelWithoutChildrenListsIsToldOnce) {
    write("42/task/42/children", "43 ");
    fs::create_directories(root / "43/task/43"); // the thread's folder, but no children file

    ProcProcessTable table(root);
    EXPECT_EQ(table.children(42, 42), std::vector<ProcessID>{43});
    EXPECT_EQ(table.children(43, 43), std::nullopt);
    EXPECT_FALSE(table.listsChildren());
    EXPECT_EQ(table.children(42, 42), std::nullopt);
}

TEST_F(ProcessTableTest, AListedProcessKeepsItsInstanceUntilItsIdentifierIsReused) {
    for (const char *name : {"7", "300", "self"}) {
        fs::create_directories(root / name);
    }
    ProcProcessTable table(root);
    const auto first = table.listing();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].pid, 7);
    EXPECT_EQ(first[1].pid, 300);
    EXPECT_EQ(table.listing(), first);

    // 300 ended and a new process took its identifier: a folder made afresh (the old one kept
    // elsewhere, so the file system cannot hand out its number again).
    fs::rename(root / "300", root / "ended");
    fs::create_directories(root / "9");
    fs::create_directories(root / "300");
    const auto second = table.listing();
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[0], first[0]);
    EXPECT_EQ(second[2].pid, 300);
    EXPECT_NE(second[2].instance, first[1].instance);

    // A folder that only looks like /proc cannot start its listing at an identifier: a part is cut
    // from the whole, and the table does not offer parts as cheaper.
    EXPECT_EQ(table.listing(8, 300), (std::vector<ListedProcess>{second[1], second[2]}));
    EXPECT_EQ(table.instance(300), second[2].instance);
    EXPECT_EQ(table.instance(8), std::nullopt);
    EXPECT_EQ(table.idCounter(), std::nullopt);
}

TEST_F(ProcessTableTest, ListsOnlyNumericEntriesInAscendingOrder) {
    for (const char *name : {"310", "9", "self", "1000", "acpi", "12a"}) {
        fs::create_directories(root / name);
    }
    EXPECT_EQ(ProcProcessTable(root).processIDs(), (std::vector<ProcessID>{9, 310, 1000}));
}

TEST_F(ProcessTableTest, UnreadableOrOddEntriesGiveNothingRatherThanAnError) {
    std::string badParent = statLine(8, "x", 1, 0, 0, 0);
    badParent[8] = 'Q';

    fs::create_directories(root / "5");        // ended between the listing and the read
    write("6/stat", "6 (short) S 1 2 3\n");    // too few fields
    write("7/stat", "7 no parenthesis S 1\n"); // no name
    write("8/stat", badParent);
    write("9/cmdline", ""); // kernel threads have no arguments

    ProcProcessTable table(root);
    for (ProcessID pid : {5, 6, 7, 8, 9, 404, 0, -3}) {
        SCOPED_TRACE(pid);
        EXPECT_FALSE(table.executable(pid));
        EXPECT_FALSE(table.status(pid));
        EXPECT_FALSE(table.currentDirectory(pid));
        EXPECT_TRUE(table.arguments(pid).empty());
    }
}

TEST_F(ProcessTableTest, StartTimeIsUnknownWithoutBootTimeButTheRestReads) {
    fs::remove(root / "stat");
    write("3/stat", statLine(3, "x", 1, ticks(), 0, ticks()));
    const auto status = ProcProcessTable(root).status(3);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->parent, 1);
    EXPECT_DOUBLE_EQ(status->cpuSeconds, 1.0);
    EXPECT_FALSE(status->startTime);
    // The boot-relative start needs no boot time: it still tells this process from a later one.
    EXPECT_EQ(status->startTicks, static_cast<std::uint64_t>(ticks()));
}

TEST_F(ProcessTableTest, AMissingRootGivesAnEmptyTable) {
    ProcProcessTable table(root / "absent");
    EXPECT_TRUE(table.processIDs().empty());
    EXPECT_FALSE(table.status(1));
}

TEST(ProcessTableUTF8, ReplacesEveryMalformedSequence) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\xFFz", "a" + r + "z"},
        {"\xC0\xAF", r + r},                 // overlong
        {"\xED\xA0\x80", r + r + r},         // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r}, // above U+10FFFF
        {"\xE2\x82", r},                     // cut short at the end
        {"\xE2\x82x", r + "x"},              // cut short in the middle
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(validUTF8(c.in), c.out);
    }
}

TEST(ProcessTableLive, ReadsThisProcess) {
    ProcProcessTable table;
    const ProcessID self = getpid();
    EXPECT_EQ(table.parent(self), getppid());
    EXPECT_EQ(table.executable(self), fs::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(table.currentDirectory(self), fs::current_path().string());
    const auto arguments = table.arguments(self);
    ASSERT_FALSE(arguments.empty());
    EXPECT_NE(arguments.front().find("platform_tests"), std::string::npos);
    const auto status = table.status(self);
    ASSERT_TRUE(status && status->startTime);
    EXPECT_GT(*status->startTime, 1.6e9);
    const auto pids = table.processIDs();
    EXPECT_TRUE(std::binary_search(pids.begin(), pids.end(), self));
    const auto listed = table.listing();
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const ListedProcess &entry) {
        return entry.pid == self && entry.instance != 0;
    }));
    // This thread is ours; whether the kernel keeps children lists depends on how it was built.
    const auto tids = table.threads(self);
    EXPECT_TRUE(std::find(tids.begin(), tids.end(), self) != tids.end());
    const auto children = table.children(self, self);
    EXPECT_EQ(children.has_value(), table.listsChildren());
}

TEST(ProcessTableLive, KeptFilesFollowTheirProcessAndAreLetGoWhenUnread) {
    ProcProcessTable table;
    const ProcessID self = getpid();
    const auto spawn = [] {
        const pid_t child = fork();
        if (child == 0) {
            pause();
            _exit(0);
        }
        return child;
    };
    const pid_t child = spawn();
    ASSERT_GT(child, 0);
    const auto before = table.status(child);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->parent, self);
    // Its list is read through a kept file too; the child appears in it.
    const auto listed = table.children(self, self);
    if (table.listsChildren()) {
        ASSERT_TRUE(listed.has_value());
        EXPECT_NE(std::find(listed->begin(), listed->end(), child), listed->end());
    }
    // Its thread folder is kept too, and lists the one thread again.
    EXPECT_EQ(table.threads(child), std::vector<ProcessID>{child});
    EXPECT_EQ(table.threads(child), std::vector<ProcessID>{child});
    const auto kept = table.keptFiles();
    EXPECT_GE(kept, 2u);
    // Read again: the same answer through the same file, nothing more kept.
    const auto again = table.status(child);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->startTime, before->startTime);
    EXPECT_EQ(table.keptFiles(), kept);

    // Once the child has ended and been reaped, its kept status is no answer for anyone.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(table.status(child), std::nullopt);
    EXPECT_TRUE(table.threads(child).empty());
    if (table.listsChildren()) {
        const auto after = table.children(self, self);
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(std::find(after->begin(), after->end(), child), after->end());
    }

    // Files read in a round stay for the next; files not read in a whole round are closed.
    table.status(self);
    table.releaseUnread();
    EXPECT_GE(table.keptFiles(), 1u);
    table.releaseUnread();
    EXPECT_EQ(table.keptFiles(), 0u);
}

// The kernel's listing started at an identifier shows what the whole listing shows from there, and
// the counter tells where the identifiers of new processes (and threads) lie.
TEST(ProcessTableLive, APartOfTheListingIsWhatTheWholeShowsThere) {
    ProcProcessTable table;
    const auto before = table.idCounter();
    if (!before) {
        GTEST_SKIP() << "this /proc numbers processes in another namespace";
    }
    EXPECT_GT(before->maximum, before->last);

    // A thread and a child process started now hold identifiers past the counter's last.
    std::promise<pid_t> threadID;
    std::promise<void> release;
    std::thread thread([&] {
        threadID.set_value(static_cast<pid_t>(syscall(SYS_gettid)));
        release.get_future().wait();
    });
    const pid_t tid = threadID.get_future().get();
    const pid_t child = fork();
    if (child == 0) {
        pause();
        _exit(0);
    }
    ASSERT_GT(child, 0);
    const auto after = table.idCounter();
    ASSERT_TRUE(after.has_value());
    EXPECT_GE(after->forks, before->forks + 2);
    EXPECT_GE(after->tasks, 3u) << "this process's two threads and its child, at least";
    // Unless the identifiers came round in between, both lie in the new part.
    if (after->last > before->last) {
        const auto part = table.listing(before->last + 1, after->last);
        EXPECT_TRUE(
            std::any_of(part.begin(), part.end(), [&](const auto &entry) { return entry.pid == child; }));
        EXPECT_TRUE(
            std::none_of(part.begin(), part.end(), [&](const auto &entry) { return entry.pid == tid; }));
    }
    EXPECT_EQ(table.instance(tid), std::nullopt);
    EXPECT_NE(table.instance(child), std::nullopt);

    // Parts around this process, its child and the lowest identifiers match the whole listing cut
    // there. Other processes come and go meanwhile, so a part counts only between two equal cuts.
    const auto self = static_cast<ProcessID>(getpid());
    const std::pair<ProcessID, ProcessID> parts[] = {
        {1, 1},
        {1, 400},
        {self, self},
        {std::min<ProcessID>(self, child), std::max<ProcessID>(self, child)},
        {self + 1, self + 1},
        {before->last + 1, before->maximum - 1}};
    for (const auto &range : parts) {
        const ProcessID first = range.first, last = range.second;
        SCOPED_TRACE(std::to_string(first) + "-" + std::to_string(last));
        const auto cut = [&] {
            auto listed = table.listing();
            std::erase_if(listed, [&](const auto &entry) { return entry.pid < first || entry.pid > last; });
            return listed;
        };
        bool compared = false;
        for (int attempt = 0; attempt < 20 && !compared; ++attempt) {
            const auto expected = cut();
            const auto part = table.listing(first, last);
            if (cut() == expected) {
                EXPECT_EQ(part, expected);
                compared = true;
            }
        }
        EXPECT_TRUE(compared);
    }

    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(table.instance(child), std::nullopt);
    release.set_value();
    thread.join();
}

} // namespace
