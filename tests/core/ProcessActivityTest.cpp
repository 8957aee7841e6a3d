/*
 * Checks ProcessActivity, which samples the CPU time of each agent process's whole descendant tree
 * between updates. It marks an agent working while that tree used at least 3 percent of one core
 * within the last two minutes, and names the newest command worth naming below it. It also turns
 * busy agents that no hooked session accounts for into synthetic sessions. Most tests drive it
 * over a fake process table whose CPU seconds, start times and read counters the test sets,
 * passing the current time to update explicitly. Others build a kernel-shaped proc folder on disk
 * or run a real busy process. Each update both reports and replaces the stored samples, so the
 * order of calls and the times passed decide the results.
 */
#include "PelimorCore/ProcessActivity.h"
#include "PelimorCore/ProcessScanner.h"
#include "platform/proc/FakeProcessTable.h"
#include "platform/time/SystemClock.h"
#include "tests/support/TempFolder.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The process environment, handed to posix_spawn below so the child inherits it.
extern char **environ;

using namespace pelimor;
using pelimor::testing::TempFolder;
using platform::FakeProcessTable;
using Args = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// Fixed instant in seconds since 1970; the time passed to each update is an offset from it.
const Date t0{1'800'000'000};

// describe returns text only for commands worth naming: the program's name followed by at most two
// arguments. Shells, a node or python process running an unrecognised script, a bare node and the
// hook helper give none. An interpreter running a known tool such as vitest or pytest is named
// after that tool.
TEST(ProcessActivity, DescribesCommandsWorthNaming) {
    struct Case {
        const char *executable;
        Args arguments;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"/usr/bin/make", {"make", "test"}, "Running make test"},
        {"/usr/local/bin/node",
         {"node", "/app/node_modules/.bin/vitest", "run", "--watch=false"},
         "Running vitest run --watch=false"},
        {"/usr/bin/python3", {"python3", "/x/pytest", "-x", "-q", "extra"}, "Running pytest -x -q"},
        {"/bin/bash", {"bash", "-c", "make"}, std::nullopt},
        {"/usr/local/bin/node", {"node", "script.js"}, std::nullopt},
        {"/usr/bin/git", {"git", "status"}, "Running git status"},
        // Only two arguments after the program, whatever follows.
        {"/usr/bin/cargo",
         {"cargo", "build", "--release", "--token=secret"},
         "Running cargo build --release"},
        {"/usr/bin/ls", {}, "Running ls"},
        {"/usr/bin/node", {"node"}, std::nullopt},
        // /bin/sh is dash on Debian, and /usr/bin/python3 resolves to a versioned Python.
        {"/usr/bin/dash", {"sh", "-c", "make"}, std::nullopt},
        {"/usr/bin/python3.11", {"/usr/bin/python3", "manage.py", "runserver"}, std::nullopt},
        {"/usr/bin/python3.11", {"python3", "/venv/bin/pytest"}, "Running pytest"},
        {"/opt/pelimor/pelimor-hook", {"pelimor-hook", "claude"}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.executable);
        EXPECT_EQ(ProcessActivity::describe(c.executable, c.arguments), c.text);
    }
}

// Text after "Running " is limited to 60 characters: "tool " is 5, the 50 a's bring it to 55, the
// space to 56, and four b's to 60.
TEST(ProcessActivity, CutsALongCommandToSixtyCharacters) {
    const std::string long1(50, 'a'), long2(50, 'b');
    const auto text = ProcessActivity::describe("/usr/bin/tool", {"tool", long1, long2, "third"});
    EXPECT_EQ(*text, "Running tool " + long1 + " " + std::string(4, 'b'));
    EXPECT_EQ(text->size(), std::string("Running ").size() + 60);
    // Characters, not bytes: a multi-byte character is never split.
    const auto accented =
        ProcessActivity::describe("/usr/bin/x", {"x", std::string(57, 'e') + "\u00e9\u00e9\u00e9"});
    // "x " and 57 e's make 59 characters, so exactly one two-byte é fits.
    EXPECT_EQ(*accented, "Running x " + std::string(57, 'e') + "\u00e9");
}

// One agent process (100) in a table whose CPU seconds the test moves forward.
class ProcessActivityTableTest : public ::testing::Test {
protected:
    // Process 1 is init and 100 the agent under it, started at 10; tests add descendants below
    // 100.
    void SetUp() override {
        table.add(1, 0, "/usr/lib/systemd/systemd");
        table.add(100, 1, "/usr/bin/goose", {"goose"}, "/work", 10);
    }
    // Sets the cumulative CPU seconds that the next update reads for `pid`.
    void setCPU(int pid, double seconds) { table.processes[pid].status->cpuSeconds = seconds; }

    FakeProcessTable table;
    ProcessActivity activity{table};
};

// CPU percent is the tree's growth in CPU seconds over the wall time between updates: 3 s over 100
// s is 3 percent, the busy threshold, and 2.99 s falls short. The first update has no earlier
// sample, so it reports zero and not working.
TEST_F(ProcessActivityTableTest, BusyFromThreePercentOfOneCore) {
    struct Case {
        double cpuSeconds;
        bool busy;
    };
    for (const Case c : {Case{3.0, true}, Case{2.99, false}}) {
        SCOPED_TRACE(c.cpuSeconds);
        // A new instance per case, so the previous case's samples cannot serve as a baseline.
        ProcessActivity fresh(table);
        setCPU(100, 0);
        const auto first = fresh.update({100}, t0);
        EXPECT_EQ(first.at(100),
                  (ProcessActivity::State{false, std::nullopt, std::nullopt, 0, std::nullopt}));
        setCPU(100, c.cpuSeconds);
        const auto second = fresh.update({100}, t0 + 100);
        EXPECT_DOUBLE_EQ(second.at(100).cpuPercent, c.cpuSeconds);
        EXPECT_EQ(second.at(100).working, c.busy);
        EXPECT_EQ(second.at(100).lastActive, c.busy ? std::optional<Date>(t0 + 100) : std::nullopt);
    }
}

// Samples under half a second apart report zero but still become the baseline for the next one.
TEST_F(ProcessActivityTableTest, SamplesCloserThanHalfASecondGiveZeroButMoveTheBaseline) {
    activity.update({100}, t0);
    setCPU(100, 1);
    EXPECT_EQ(activity.update({100}, t0 + 0.4).at(100).cpuPercent, 0);
    // Measured from the 0.4 s sample: one more CPU second over 10 s, not two over 10.4 s.
    setCPU(100, 2);
    EXPECT_DOUBLE_EQ(activity.update({100}, t0 + 10.4).at(100).cpuPercent, 10);
}

// Working lasts while less than 120 s have passed since the last busy sample. At 119.999 s it
// holds, with lastActive still at the busy sample and the current percent zero; at exactly 120 s
// it ends.
TEST_F(ProcessActivityTableTest, WorkingUntilTheGraceRunsOut) {
    activity.update({100}, t0);
    setCPU(100, 5);
    EXPECT_TRUE(activity.update({100}, t0 + 10).at(100).working);
    const auto stillWorking = activity.update({100}, t0 + 10 + 119.999).at(100);
    EXPECT_TRUE(stillWorking.working);
    EXPECT_EQ(stillWorking.lastActive, t0 + 10);
    EXPECT_EQ(stillWorking.cpuPercent, 0);
    EXPECT_FALSE(activity.update({100}, t0 + 10 + 120).at(100).working);
}

// The percent sums all descendants: 1 s from 200 and 4 s from its child 300 over 100 s give 5
// percent, while 400, outside the tree, is ignored. When 300 vanishes the tree's total shrinks,
// and the result is clamped at zero rather than going negative.
TEST_F(ProcessActivityTableTest, SumsTheWholeTreeAndNeverGoesNegative) {
    table.add(200, 100, "/usr/bin/bash", {"bash"}, "/work", 20);
    table.add(300, 200, "/usr/bin/cargo", {"cargo", "build"}, "/work", 30);
    table.add(400, 1, "/usr/bin/cargo", {"cargo", "test"}, "/work", 40, 50); // not in the tree
    activity.update({100}, t0);
    setCPU(200, 1);
    setCPU(300, 4);
    EXPECT_DOUBLE_EQ(activity.update({100}, t0 + 100).at(100).cpuPercent, 5);
    table.remove(300);
    EXPECT_EQ(activity.update({100}, t0 + 200).at(100).cpuPercent, 0);
}

// commandsCPUPercent counts only processes that are not the agent itself. The node loader and the
// native codex below it are the agent; the shell, its make and the nested claude are commands.
// Each step adds 1 CPU second over 10 s, which is 10 percent overall.
TEST(ProcessActivityCommands, TheAgentsOwnProcessesAreToldApartFromTheCommandsItRuns) {
    // Codex through its node loader, with its native program below, a test run it started and a
    // Claude Code it runs as a tool.
    FakeProcessTable table;
    table.add(1, 0, "/usr/lib/systemd/systemd");
    table.add(100, 1, "/usr/bin/node", {"node", "/usr/local/bin/codex"}, "/work", 10);
    table.add(101, 100, "/usr/lib/node_modules/@openai/codex/vendor/codex", {"codex"}, "/work", 11);
    table.add(102, 101, "/usr/bin/bash", {"bash", "-c", "make test"}, "/work", 12);
    table.add(103, 102, "/usr/bin/make", {"make", "test"}, "/work", 13);
    table.add(104, 101, "/usr/bin/claude", {"claude", "-p", "review"}, "/work", 14);
    ProcessActivity activity(table);
    activity.update({100}, t0);

    struct Case {
        const char *what;
        int pid;
        double seconds;
        bool command;
    };
    const Case cases[] = {
        {"the loader", 100, 1, false},           {"its native program", 101, 1, false},
        {"a shell it runs", 102, 1, true},       {"a command under that shell", 103, 1, true},
        {"another agent it runs", 104, 1, true},
    };
    Date now = t0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        table.processes[c.pid].status->cpuSeconds += c.seconds;
        now = now + 10;
        const auto state = activity.update({100}, now).at(100);
        EXPECT_DOUBLE_EQ(state.cpuPercent, 10);
        EXPECT_DOUBLE_EQ(state.commandsCPUPercent, c.command ? 10 : 0);
        // The newest-started named command is the nested claude, started at 14. bash is never
        // named, and make started earlier.
        EXPECT_EQ(state.newestCommand, "Running claude -p review");
    }
    // Busy by the same rule, 3 % within 2 minutes, each measure on its own.
    table.processes[101].status->cpuSeconds += 5;
    // 5 s of the agent's own CPU over 100 s keep it working. The commands stay working only from
    // their own last busy sample at `now`: 100 s later is still inside the 120 s grace, 121 s
    // later is outside it.
    const auto repainting = activity.update({100}, now + 100).at(100);
    EXPECT_TRUE(repainting.working);
    EXPECT_TRUE(repainting.commandsWorking) << "the commands were busy 100 s ago";
    EXPECT_EQ(repainting.commandsLastActive, now);
    const auto later = activity.update({100}, now + 121).at(100);
    EXPECT_TRUE(later.working);
    EXPECT_FALSE(later.commandsWorking);
    // detail is filled while the agent is working, even when only its own CPU keeps it so.
    EXPECT_EQ(later.detail, "Running claude -p review");
}

// A process left out of an update is dropped, so passing it again later starts over from a first
// sample.
TEST_F(ProcessActivityTableTest, ForgetsProcessesThatAreNotGiven) {
    activity.update({100}, t0);
    setCPU(100, 10);
    EXPECT_TRUE(activity.update({100}, t0 + 10).at(100).working);
    const auto without = activity.update({}, t0 + 20);
    EXPECT_TRUE(without.empty());
    // Back under the same identifier it starts fresh: first sample, not working.
    const auto again = activity.update({100}, t0 + 30).at(100);
    EXPECT_FALSE(again.working);
    EXPECT_EQ(again.lastActive, std::nullopt);
    EXPECT_EQ(again.cpuPercent, 0);
}

// A test run of hundreds of commands under the agent: once they end, nothing about them stays.
TEST_F(ProcessActivityTableTest, KeepsNothingOfProcessesThatLeftTheTrees) {
    for (int pid = 200; pid < 500; ++pid) {
        table.add(pid, 100, "/usr/bin/make", {"make", std::to_string(pid)}, "/work", 20 + pid);
    }
    activity.update({100}, t0);
    activity.update({100}, t0 + 8);
    // Two updates with 300 children in the tree store at least one entry per child.
    EXPECT_GE(activity.remembered(), 300u);

    for (int pid = 200; pid < 500; ++pid) {
        table.remove(pid);
    }
    activity.update({100}, t0 + 16);
    EXPECT_LE(activity.remembered(), 4u) << "only the agent's own sample and reading";
    activity.update({}, t0 + 24);
    EXPECT_EQ(activity.remembered(), 0u);
}

// Only named commands with a known start are candidates: 204 has no start, and the shell and rg
// never qualify. That leaves make and cargo tied at 40, and the one met first in the tree, 202, is
// taken.
TEST_F(ProcessActivityTableTest, NamesTheNewestCommandBelowTheAgent) {
    table.add(200, 100, "/usr/bin/bash", {"bash", "-c", "make && cargo"}, "/work", 50);
    table.add(201, 200, "/usr/bin/make", {"make", "all"}, "/work", 40);
    table.add(202, 200, "/usr/bin/cargo", {"cargo", "test"}, "/work", 40); // same start: tree order decides
    table.add(203, 100, "/usr/bin/rg", {"rg", "needle"}, "/work", 90);     // not worth naming
    // Start time unknown: left out of the search.
    table.add(204,
              FakeProcessTable::Process{
                  "/usr/bin/late", {"late"}, platform::ProcessStatus{100, std::nullopt, 0}, std::nullopt});

    activity.update({100}, t0);
    const auto idle = activity.update({100}, t0 + 10).at(100);
    EXPECT_FALSE(idle.working);
    EXPECT_EQ(idle.detail, std::nullopt);
    // The expected order is depth first: 204 and 203 come before 200, and 200's children follow it
    // with 202 before 201.
    const auto tree = ProcessActivity::descendants(100, activity.childMap());
    EXPECT_EQ(tree, (std::vector<int>{204, 203, 200, 202, 201}));
    // newestCommandStart is reported even while idle, but detail only once working.
    EXPECT_EQ(idle.newestCommandStart, Date{40});

    setCPU(100, 10);
    const auto busy = activity.update({100}, t0 + 20).at(100);
    EXPECT_TRUE(busy.working);
    EXPECT_EQ(busy.detail, "Running cargo test");

    // The arguments of shells and background tools are never read.
    table.argumentReads = 0;
    // Only executables are read for a shell and rg, so argumentReads stays at zero.
    activity.newestCommand({200, 203});
    EXPECT_EQ(table.argumentReads, 0);
}

TEST_F(ProcessActivityTableTest, ReadsACommandAtItsFirstTwoUpdatesWhileItRuns) {
    // Caught between fork and exec: still the shell at the first update, make at the second.
    table.add(200, 100, "/usr/bin/bash", {"bash"}, "/work", 20);
    setCPU(100, 0);
    activity.update({100}, t0);
    table.add(200, 100, "/usr/bin/make", {"make", "all"}, "/work", 20);
    setCPU(100, 10);
    EXPECT_EQ(activity.update({100}, t0 + 10).at(100).detail, "Running make all");

    // From then on the same process (identifier and start) is not read again.
    table.resetReads();
    // A process is known by identifier and start. Once read at two updates it is not read again,
    // so a fork caught before its exec still ends up named correctly.
    EXPECT_EQ(activity.update({100}, t0 + 20).at(100).detail, "Running make all");
    EXPECT_EQ(table.executableReads + table.argumentReads, 0);

    // A new process under the same identifier is read afresh.
    table.add(200, 100, "/usr/bin/cargo", {"cargo", "test"}, "/work", 25);
    table.resetReads();
    EXPECT_EQ(activity.update({100}, t0 + 30).at(100).detail, "Running cargo test");
    // Start 25 differs from the stored 20, so this counts as a new process: one executable read
    // and one argument read.
    EXPECT_EQ(table.executableReads, 1);
    EXPECT_EQ(table.argumentReads, 1);
}

// childMap has to gather children from every thread, because 200's parent is the agent but thread
// 101 started it.
TEST_F(ProcessActivityTableTest, WithChildrenListsReadsOnlyTheTreesAndAgreesWithTheParentsWalk) {
    // An agent with two threads, the second of which started the shell, and a busy machine around it.
    table.processes[100].otherThreads = {101};
    // add returns the added entry, so the starting thread can be set in the same statement.
    table.add(200, 100, "/usr/bin/bash", {"bash"}, "/work", 20).startedByThread = 101;
    table.add(300, 200, "/usr/bin/cargo", {"cargo", "build"}, "/work", 30);
    table.add(301, 200, "/usr/bin/make", {"make", "all"}, "/work", 30); // same start: tree order decides
    table.add(302, 100, "/usr/bin/git", {"git", "fetch"}, "/work", 25);
    // 500 unrelated processes under pids 1 to 3; none joins the tree.
    for (int pid = 1000; pid < 1500; ++pid) {
        table.add(pid, 1 + pid % 3, "/usr/bin/other");
    }
    const std::vector<int> tree = {302, 200, 301, 300};
    EXPECT_EQ(activity.descendants(100, activity.childMap()), tree);
    // Without a map, descendants builds one itself and must give the same order.
    EXPECT_EQ(activity.descendants(100), tree);

    // A copy without children lists, so this instance has to find children by reading every
    // process's parent.
    FakeProcessTable withoutLists = table;
    withoutLists.childrenLists = false;
    ProcessActivity walkingParents(withoutLists);
    EXPECT_EQ(walkingParents.descendants(100), tree);

    table.statusReads = 0;
    activity.update({100}, t0);
    // With children lists, only the five tree processes' status is read, not the hundreds of
    // others.
    EXPECT_LE(table.statusReads, 5);
    walkingParents.update({100}, t0);
    // Both tables get identical CPU so that their full states can be compared.
    for (int pid : {100, 200, 300, 301, 302, 1000}) {
        setCPU(pid, 2);
        withoutLists.processes[pid].status->cpuSeconds = 2;
    }
    const auto state = activity.update({100}, t0 + 100).at(100);
    EXPECT_EQ(state, walkingParents.update({100}, t0 + 100).at(100));
    EXPECT_DOUBLE_EQ(state.cpuPercent, 10); // five processes of the tree, not the stranger
    // make (301) comes before cargo (300) in the tree, so make is named.
    EXPECT_EQ(state.detail, "Running make all");
}

// A proc tree on disk of the kernel's shape, with or without the threads' children files.
class ProcTree {
public:
    // The top-level stat gives boot time 1700000000, to which start ticks are added.
    explicit ProcTree(bool childrenFiles) : childrenFiles_(childrenFiles) {
        TempFolder::write(folder.path() / "stat", "cpu 1 2 3\nbtime 1700000000\n");
    }
    // `startedBy` lists each thread's children in the order it started them, which is the order of
    // the thread's children file.
    void add(int pid, int parent, const std::string &executable, const std::vector<std::string> &arguments,
             long startTicks, std::map<int, std::vector<int>> startedBy = {}) {
        // Each process gets an exe link, a NUL-separated cmdline, a task folder per thread and a
        // stat line.
        const auto dir = folder.path() / std::to_string(pid);
        std::filesystem::create_directories(dir);
        std::filesystem::create_symlink(executable, dir / "exe");
        std::string cmdline;
        for (const auto &argument : arguments) {
            cmdline += argument + '\0';
        }
        TempFolder::write(dir / "cmdline", cmdline);
        // The main thread always gets a task folder, even when no children were listed for it.
        startedBy.try_emplace(pid);
        for (const auto &[tid, children] : startedBy) {
            const auto task = dir / "task" / std::to_string(tid);
            std::filesystem::create_directories(task);
            // Without children files, the reader has to fall back to walking parents.
            if (childrenFiles_) {
                std::string list;
                for (int child : children) {
                    list += std::to_string(child) + ' ';
                }
                TempFolder::write(task / "children", list);
            }
        }
        parents_[pid] = parent;
        starts_[pid] = startTicks;
        // The thread count written into stat equals the number of task folders.
        threads_[pid] = static_cast<int>(startedBy.size());
        setCPU(pid, 0);
    }
    void setCPU(int pid, long ticks) {
        std::ostringstream line;
        // Fields follow the kernel's stat layout: parent at field 4, user time in ticks at 14,
        // thread count at 20 and start time in ticks since boot at 22; all other fields are
        // constants.
        line << pid << " (x) S " << parents_[pid] << " 0 0 0 -1 0 0 0 0 0 " << ticks << " 0 0 0 20 0 "
             << threads_[pid] << " 0 " << starts_[pid] << " 1 1 0\n";
        TempFolder::write(folder.path() / std::to_string(pid) / "stat", line.str());
    }

    TempFolder folder;

private:
    bool childrenFiles_;
    std::map<int, int> parents_, threads_;
    std::map<int, long> starts_;
};

TEST(ProcessActivityTrees, ChildrenFilesAndTheParentsWalkGiveTheSameTrees) {
    // Clock ticks per second, the unit of stat times: 60 * tick is a start 60 s after boot.
    const long tick = sysconf(_SC_CLK_TCK);
    const auto build = [&](ProcTree &tree) {
        // Pid 1's children file lists 100 and 400; 400 stays outside the agent's tree.
        tree.add(1, 0, "/usr/lib/systemd/systemd", {"/sbin/init"}, 1, {{1, {100, 400}}});
        // Claude Code with four threads; the third started the shell. 220 ended after it was listed.
        tree.add(100, 1, "/opt/claude/versions/2.0.30", {"claude"}, 10 * tick,
                 {{100, {230, 220, 205}}, {101, {}}, {102, {210}}, {103, {}}});
        tree.add(205, 100, "/usr/bin/node", {"node", "/app/node_modules/.bin/vitest", "run"}, 30 * tick);
        // Children files list in start order, not by identifier (identifiers wrap around). Both
        // commands started at the same tick, so the tree order picks one.
        tree.add(210, 100, "/usr/bin/bash", {"bash", "-c", "make test & cargo test"}, 35 * tick,
                 {{210, {300, 250}}});
        tree.add(250, 210, "/usr/bin/cargo", {"cargo", "test"}, 60 * tick);
        tree.add(300, 210, "/usr/bin/make", {"make", "test"}, 60 * tick);
        // A Python tool whose second thread started a git command.
        tree.add(230, 100, "/usr/bin/python3.11", {"python3", "tool.py"}, 40 * tick,
                 {{230, {}}, {231, {240}}});
        tree.add(240, 230, "/usr/bin/git", {"git", "status"}, 50 * tick);
        tree.add(400, 1, "/usr/bin/make", {"make", "elsewhere"}, 90 * tick);
    };
    ProcTree withFiles(true), withoutFiles(false);
    build(withFiles);
    build(withoutFiles);
    platform::ProcProcessTable listing(withFiles.folder.path()), walking(withoutFiles.folder.path());
    ProcessActivity fromChildren(listing), fromParents(walking);

    // 220 is listed in 100's children file but has no folder, so it is absent. Siblings come as
    // 230, 210, 205, each followed by its subtree, and make (300) precedes cargo (250).
    const std::vector<int> tree = {230, 240, 210, 300, 250, 205};
    EXPECT_EQ(fromChildren.descendants(100), tree);
    EXPECT_TRUE(listing.listsChildren());
    EXPECT_EQ(fromParents.descendants(100), tree);
    EXPECT_FALSE(walking.listsChildren());
    EXPECT_EQ(fromParents.descendants(100, fromParents.childMap()), tree);

    const auto first = fromChildren.update({100}, t0);
    EXPECT_EQ(first, fromParents.update({100}, t0));
    // Boot time plus 60 s: the newest commands, make and cargo, started 60 s after boot.
    EXPECT_EQ(first.at(100).newestCommandStart, Date{1700000060});
    // Both trees get the same CPU: 3 s for git and 2 s for make inside the tree, and 50 s for the
    // make outside it.
    for (ProcTree *fixture : {&withFiles, &withoutFiles}) {
        fixture->setCPU(240, 3 * tick);
        fixture->setCPU(300, 2 * tick);
        fixture->setCPU(400, 50 * tick);
    }
    const auto busy = fromChildren.update({100}, t0 + 50);
    EXPECT_EQ(busy, fromParents.update({100}, t0 + 50));
    // Only the 5 s inside the tree count, over 50 s of wall time: 10 percent.
    EXPECT_DOUBLE_EQ(busy.at(100).cpuPercent, 10);
    // make and cargo share the newest start, and make comes first in tree order.
    EXPECT_EQ(busy.at(100).detail, "Running make test");
}

// The walk stops at 400 processes. With children[1] = {2, 3}, 3 is visited first, and its chain
// down to 402 fills the cap before 2 is reached.
TEST(ProcessActivityDescendants, StopsAfterFourHundredInVisitingOrder) {
    ProcessActivity::ChildMap children;
    children[1] = {2, 3};
    for (int pid = 3; pid < 600; ++pid) {
        children[pid] = {pid + 1};
    }
    const auto visited = ProcessActivity::descendants(1, children);
    ASSERT_EQ(visited.size(), 400u);
    EXPECT_EQ(visited.front(), 3);
    EXPECT_EQ(visited.back(), 402);
    // A loop, as a table read while identifiers are reused could show, ends at the cap too.
    EXPECT_EQ(ProcessActivity::descendants(7, {{7, {8}}, {8, {7}}}).size(), 400u);
    // A root with no entry has no descendants.
    EXPECT_TRUE(ProcessActivity::descendants(1000, children).empty());
}

// A hooked session with id "s" that entered its state at t0, in the given folder or none.
AgentSession hookedSession(AgentKind agent, AgentState state, std::optional<std::string> cwd) {
    AgentSession session;
    session.agent = agent;
    session.sessionID = "s";
    session.state = state;
    session.stateSince = t0;
    session.cwd = std::move(cwd);
    return session;
}

// sessions() makes an activity:<pid> session for each working agent process that no live hooked
// session covers, meaning one of the same agent and folder tied to that process. 13 is not working
// and 14 has no state, so neither ever appears.
TEST(ProcessActivitySessions, AddsBusyAgentsThatNoLiveHookedSessionCovers) {
    const std::vector<AgentProcess> processes = {
        {10, AgentKind::claude, "/a", "Konsole"},   {11, AgentKind::claude, std::nullopt, std::nullopt},
        {12, AgentKind::aider, "/b", std::nullopt}, {13, AgentKind::goose, "/c", std::nullopt},
        {14, AgentKind::crush, "/d", std::nullopt},
    };
    const std::map<int, ProcessActivity::State> states = {
        {10, {true, t0 - 5, std::nullopt, 4, std::nullopt}},
        {11, {true, t0 - 6, "Running make", 4, t0 - 60}},
        {12, {true, std::nullopt, std::nullopt, 0, std::nullopt}},
        {13, {false, t0 - 500, std::nullopt, 0, std::nullopt}},
    };
    struct Case {
        const char *what;
        std::vector<AgentSession> hooked;
        std::vector<std::string> ids;
        /// The process the session's events came from.
        std::optional<int> from = std::nullopt;
    };
    const Case cases[] = {
        {"nothing hooked", {}, {"activity:10", "activity:11", "activity:12"}},
        {"waiting covers the process its events came from",
         {hookedSession(AgentKind::claude, AgentState::waitingOnUser, "/a")},
         {"activity:11", "activity:12"},
         10},
        {"done does not cover, and with nothing tying it to a process it speaks for none",
         {hookedSession(AgentKind::claude, AgentState::done, "/a")},
         {"activity:10", "activity:11", "activity:12"}},
        {"absent folders match each other only",
         {hookedSession(AgentKind::claude, AgentState::stalled, std::nullopt)},
         {"activity:10", "activity:12"},
         11},
        {"another agent does not cover",
         {hookedSession(AgentKind::codex, AgentState::working, "/a")},
         {"activity:10", "activity:11", "activity:12"},
         10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ProcessActivity::Evidence evidence;
        for (const AgentSession &hooked : c.hooked) {
            // Ties each hooked session's id to the process its events came from, or to none.
            evidence.sessionProcesses.emplace(hooked.id(), c.from);
        }
        std::vector<std::string> ids;
        for (const auto &session : ProcessActivity::sessions(processes, states, c.hooked, t0, evidence)) {
            ids.push_back(session.sessionID);
        }
        EXPECT_EQ(ids, c.ids);
    }

    // Without evidence, the made session starts, last acts and enters its state at the process's
    // last busy sample. Its summary is the process's detail when there is one.
    const auto made = ProcessActivity::sessions(processes, states, {}, t0);
    AgentSession expected;
    expected.agent = AgentKind::claude;
    expected.sessionID = "activity:10";
    expected.state = AgentState::working;
    expected.stateSince = expected.startedAt = expected.lastActivity = t0 - 5;
    expected.activityAt = t0 - 5;
    expected.cwd = "/a";
    expected.activitySummary = "Working (seen from activity)";
    EXPECT_EQ(made[0], expected);
    EXPECT_EQ(made[0].id(), "claude:activity:10");
    EXPECT_EQ(made[1].activitySummary, "Running make");
    EXPECT_EQ(made[2].stateSince, t0); // no busy sample known: now
    EXPECT_EQ(made[2].activityAt, t0);
}

// Once the hooks report a turn ended, or the process is in `quiet` because its session ended, the
// agent's own CPU, such as its interface repainting, no longer counts. Only busy commands below it
// then make a session. A process in `silenced` had its hooks turned off, so its own CPU counts
// again.
TEST(ProcessActivitySessions, AnAgentWhoseHooksSaidItsTurnEndedIsBusyOnlyThroughTheCommandsItRuns) {
    const std::vector<AgentProcess> processes = {{10, AgentKind::codex, "/a", std::nullopt}};
    ProcessActivity::State repainting{true, t0 - 5, std::nullopt, 5, std::nullopt};
    ProcessActivity::State building = repainting;
    building.newestCommand = "Running make test";
    building.newestCommandStart = t0 - 30;
    building.commandsWorking = true;
    building.commandsLastActive = t0 - 8;
    ProcessActivity::State idle{false, t0 - 500, std::nullopt, 0, std::nullopt};
    idle.commandsWorking = false;

    struct Case {
        const char *what;
        ProcessActivity::State state;
        std::vector<AgentSession> hooked;
        std::set<int> quiet;
        std::optional<std::string> summary; ///< of the one session made; none: no session
        std::set<int> silenced = {};
    };
    // Its events came from process 10 when it is in 10's folder, from another process otherwise.
    const auto session = [](AgentState state, std::optional<std::string> cwd = "/a") {
        return hookedSession(AgentKind::codex, state, std::move(cwd));
    };
    const Case cases[] = {
        {"no hooks: its own CPU counts", repainting, {}, {}, "Working (seen from activity)"},
        {"turn ended: its interface repaints", repainting, {session(AgentState::done)}, {}, std::nullopt},
        {"turn ended: a command it runs is busy",
         building,
         {session(AgentState::done)},
         {},
         "Running make test"},
        {"session ended, the process on its way out", repainting, {}, {10}, std::nullopt},
        {"session ended, a command still busy", building, {}, {10}, "Running make test"},
        {"a done session of another process elsewhere says nothing of it",
         repainting,
         {session(AgentState::done, "/b")},
         {},
         "Working (seen from activity)"},
        {"nothing busy at all", idle, {}, {}, std::nullopt},
        {"turn ended, then its hooks were turned off: its CPU counts again",
         repainting,
         {session(AgentState::done)},
         {10},
         "Working (seen from activity)",
         {10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ProcessActivity::Evidence evidence{.quiet = c.quiet, .silenced = c.silenced};
        for (const AgentSession &hooked : c.hooked) {
            evidence.sessionProcesses.emplace(hooked.id(),
                                              hooked.cwd == "/a" ? std::optional(10) : std::nullopt);
        }
        const auto made = ProcessActivity::sessions(processes, {{10, c.state}}, c.hooked, t0, evidence);
        // No expected summary means no session may be made.
        if (!c.summary) {
            EXPECT_TRUE(made.empty());
            continue;
        }
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].activitySummary, c.summary);
        // Since the last busy sample of what made it busy.
        EXPECT_EQ(made[0].stateSince,
                  c.state.commandsWorking && (!c.hooked.empty() || !c.quiet.empty()) ? t0 - 8 : t0 - 5);
    }
}

// A done session silences only the process its events came from, and not one that also has an
// unfinished session elsewhere. When it names no process, it is given to the single process of its
// folder that loaded the hooks and that no other session claims. With no candidate, or several, it
// silences none.
TEST(ProcessActivitySessions, ADoneSessionSpeaksOnlyForTheProcessItsEventsCameFrom) {
    // Two Codex processes in /a and one in /b, all repainting their interfaces.
    const std::vector<AgentProcess> processes = {{10, AgentKind::codex, "/a", std::nullopt},
                                                 {11, AgentKind::codex, "/a", std::nullopt},
                                                 {12, AgentKind::codex, "/b", std::nullopt}};
    const ProcessActivity::State repainting{true, t0 - 5, std::nullopt, 5, std::nullopt};
    const std::map<int, ProcessActivity::State> states = {
        {10, repainting}, {11, repainting}, {12, repainting}};
    const auto session = [](std::string id, AgentState state, std::string cwd = "/a",
                            AgentKind agent = AgentKind::codex) {
        AgentSession made = hookedSession(agent, state, std::move(cwd));
        made.sessionID = std::move(id);
        return made;
    };
    using Tied = std::map<std::string, std::optional<int>, std::less<>>;
    struct Case {
        const char *what;
        std::vector<AgentSession> hooked;
        // The transparent comparator lets lookups use other string types without building a
        // std::string.
        Tied tied;
        std::set<int> hooksLoaded;
        std::vector<std::string> busy;
        std::set<int> silenced = {};
    };
    const Case cases[] = {
        {"a done session from 10: its neighbour in the folder, whose hooks cannot report, counts",
         {session("d", AgentState::done)},
         {{"codex:d", 10}},
         {10, 11},
         {"activity:11", "activity:12"}},
        {"a done session from a process not among those scanned speaks for none",
         {session("d", AgentState::done)},
         {{"codex:d", std::nullopt}},
         {10, 11},
         {"activity:10", "activity:11", "activity:12"}},
        {"a done session from 10 that also has a session going elsewhere",
         {session("d", AgentState::done), session("w", AgentState::working, "/c")},
         {{"codex:d", 10}, {"codex:w", 10}},
         {},
         {"activity:10", "activity:11", "activity:12"}},
        {"another agent's done session from a process under 10 says nothing of Codex",
         {session("d", AgentState::done, "/a", AgentKind::claude)},
         {{"claude:d", 10}},
         {},
         {"activity:10", "activity:11", "activity:12"}},
        {"a done session from 10 whose hooks were turned off since",
         {session("d", AgentState::done)},
         {{"codex:d", 10}},
         {},
         {"activity:10", "activity:11", "activity:12"},
         {10}},
        {"named no process: the one process of its folder that loaded the hooks sent it",
         {session("d", AgentState::done)},
         {},
         {11, 12},
         {"activity:10", "activity:12"}},
        {"named no process, and none loaded the hooks",
         {session("d", AgentState::done)},
         {},
         {},
         {"activity:10", "activity:11", "activity:12"}},
        {"named no process, and either of two could have sent it",
         {session("d", AgentState::done)},
         {},
         {10, 11},
         {"activity:10", "activity:11", "activity:12"}},
        {"named no process, and the one that loaded the hooks is another session's",
         {session("d", AgentState::done), session("w", AgentState::waitingOnUser, "/c")},
         {{"codex:w", 11}},
         {11},
         {"activity:10", "activity:11", "activity:12"}},
        {"named no process; 10's own session claims it, so 11 sent it",
         {session("d", AgentState::done), session("e", AgentState::done)},
         {{"codex:e", 10}},
         {10, 11},
         {"activity:12"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessActivity::Evidence evidence{
            .silenced = c.silenced, .sessionProcesses = c.tied, .hooksLoaded = c.hooksLoaded};
        std::vector<std::string> busy;
        for (const AgentSession &made :
             ProcessActivity::sessions(processes, states, c.hooked, t0, evidence)) {
            busy.push_back(made.sessionID);
        }
        EXPECT_EQ(busy, c.busy);
    }
}

// An unfinished session covers only the process it is tied to, and only when that process's agent
// and folder match its own. When it names no process, the same single-candidate rule among
// processes that loaded the hooks applies.
TEST(ProcessActivitySessions, AnUnfinishedSessionCoversOnlyTheProcessItsEventsCameFrom) {
    // Two Codex processes in /a and one in /b, all busy: a turn, or an interface repainting.
    const std::vector<AgentProcess> processes = {{10, AgentKind::codex, "/a", std::nullopt},
                                                 {11, AgentKind::codex, "/a", std::nullopt},
                                                 {12, AgentKind::codex, "/b", std::nullopt}};
    const ProcessActivity::State busy{true, t0 - 5, std::nullopt, 10, std::nullopt};
    const std::map<int, ProcessActivity::State> states = {{10, busy}, {11, busy}, {12, busy}};
    const auto session = [](AgentState state, std::string cwd = "/a", AgentKind agent = AgentKind::codex) {
        AgentSession made = hookedSession(agent, state, std::move(cwd));
        made.sessionID = "u";
        return made;
    };
    using Tied = std::map<std::string, std::optional<int>, std::less<>>;
    struct Case {
        const char *what;
        AgentSession hooked;
        Tied tied;
        std::set<int> hooksLoaded;
        std::vector<std::string> busy;
    };
    const Case cases[] = {
        {"waiting, from 10: its neighbour in the folder, whose hooks cannot report, counts",
         session(AgentState::waitingOnUser),
         {{"codex:u", 10}},
         {10, 11},
         {"activity:11", "activity:12"}},
        {"working, from 10: the same",
         session(AgentState::working),
         {{"codex:u", 10}},
         {},
         {"activity:11", "activity:12"}},
        {"waiting, from a process not among those scanned: it covers none",
         session(AgentState::waitingOnUser),
         {{"codex:u", std::nullopt}},
         {10, 11},
         {"activity:10", "activity:11", "activity:12"}},
        {"waiting, from 10 in another folder: nothing in /a is covered",
         session(AgentState::waitingOnUser, "/b"),
         {{"codex:u", 10}},
         {},
         {"activity:10", "activity:11", "activity:12"}},
        {"another agent's waiting session from a process under 10 covers no Codex",
         session(AgentState::waitingOnUser, "/a", AgentKind::claude),
         {{"claude:u", 10}},
         {},
         {"activity:10", "activity:11", "activity:12"}},
        {"named no process: it covers the one process of its folder that loaded the hooks",
         session(AgentState::waitingOnUser),
         {},
         {11, 12},
         {"activity:10", "activity:12"}},
        {"named no process, and either of two could have sent it: it covers neither",
         session(AgentState::stalled),
         {},
         {10, 11},
         {"activity:10", "activity:11", "activity:12"}},
        {"named no process, and none loaded the hooks",
         session(AgentState::waitingOnUser),
         {},
         {},
         {"activity:10", "activity:11", "activity:12"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessActivity::Evidence evidence{.sessionProcesses = c.tied, .hooksLoaded = c.hooksLoaded};
        std::vector<std::string> made;
        for (const AgentSession &session :
             ProcessActivity::sessions(processes, states, {c.hooked}, t0, evidence)) {
            made.push_back(session.sessionID);
        }
        EXPECT_EQ(made, c.busy);
    }
}

// answeringCommand returns the newest command of the waiting session's agent and folder when that
// command started after the wait began, allowing up to a second early: 0.9 s early counts and 2 s
// does not. Sessions in other states get none.
TEST(ProcessActivitySessions, AQuestionIsAnsweredByACommandStartedAfterIt) {
    const Date asked{1'800'000'000};
    const std::vector<AgentProcess> processes = {{10, AgentKind::copilot, "/a", std::nullopt},
                                                 {11, AgentKind::copilot, "/b", std::nullopt}};
    auto waiting = hookedSession(AgentKind::copilot, AgentState::waitingOnUser, "/a");
    waiting.stateSince = asked;
    const auto withCommand = [](std::optional<Date> start, int pid = 10) {
        ProcessActivity::State state{false, std::nullopt, std::nullopt, 0, start};
        if (start) {
            state.newestCommand = "Running cargo build";
        }
        return std::map<int, ProcessActivity::State>{{pid, state}};
    };
    struct Case {
        const char *what;
        AgentSession session;
        std::map<int, ProcessActivity::State> states;
        bool answered;
    };
    auto working = waiting;
    working.state = AgentState::working;
    const Case cases[] = {
        {"a command started after the question", waiting, withCommand(asked + 3), true},
        // Start times read up to a second early: the boot time is given in whole seconds.
        {"within the start time's rounding", waiting, withCommand(asked - 0.9), true},
        {"a command that ran before the question", waiting, withCommand(asked - 2), false},
        {"no command", waiting, withCommand(std::nullopt), false},
        {"a command of the same agent in another folder", waiting, withCommand(asked + 3, 11), false},
        {"a session that does not wait", working, withCommand(asked + 3), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto answer = ProcessActivity::answeringCommand(c.session, processes, c.states);
        EXPECT_EQ(answer, c.answered ? std::optional<std::string>("Running cargo build") : std::nullopt);
    }
}

// reportingThroughHooks returns processes of agents whose hooks have a connection time, and whose
// start is no earlier than that time less up to a second of rounding. Processes with an unknown
// start, or no longer in the table, are left out.
TEST(ProcessActivitySessions, AnAgentReportsThroughHooksOnlyWhenItStartedAfterTheyWereConnected) {
    // The hooks of Codex were written at t0; Claude Code's are not connected.
    FakeProcessTable table;
    table.add(1, 0, "/usr/lib/systemd/systemd");
    // Adds a codex process in /a started at the given seconds since 1970.
    const auto open = [&](int pid, double started) {
        table.add(pid, 1, "/usr/bin/codex", {"codex"}, "/a", started);
    };
    open(10, t0.secondsSince1970 + 30);
    // The start time reads up to a second early, the boot time being whole seconds.
    open(11, t0.secondsSince1970 - 0.9);
    open(12, t0.secondsSince1970 - 5);
    table.add(13, 1, "/usr/bin/claude", {"claude"}, "/a", t0.secondsSince1970 + 30);
    table.add(14, 1, "/usr/bin/codex", {"codex"}, "/a");
    table.processes[14].status->startTime.reset();
    const ProcessActivity activity{table};
    std::vector<AgentProcess> processes;
    for (const auto &[pid, agent] : {std::pair{10, AgentKind::codex},
                                     {11, AgentKind::codex},
                                     {12, AgentKind::codex},
                                     {13, AgentKind::claude},
                                     {14, AgentKind::codex},
                                     {15, AgentKind::codex}}) {
        processes.push_back({pid, agent, "/a", std::nullopt});
    }
    // 12 was open before, 13's hooks are not connected, 14's start is unknown and 15 has ended.
    EXPECT_EQ(activity.reportingThroughHooks(processes, {{AgentKind::codex, t0}}), (std::set<int>{10, 11}));
    EXPECT_TRUE(activity.reportingThroughHooks(processes, {}).empty());
    EXPECT_EQ(activity.reportingThroughHooks(processes, {{AgentKind::codex, Date::distantPast()}}),
              (std::set<int>{10, 11, 12}));
    // The start the scan read is the process's: one that ended since and whose identifier a later
    // process took is not taken for that one.
    const std::vector<AgentProcess> scanned = {{10, AgentKind::codex, "/a", std::nullopt, t0 - 5},
                                               {12, AgentKind::codex, "/a", std::nullopt, t0 + 30}};
    // A start carried in the scanned entry is used instead of the table's: 10, scanned at t0 - 5,
    // is left out, and 12, scanned at t0 + 30, is taken.
    EXPECT_EQ(activity.reportingThroughHooks(scanned, {{AgentKind::codex, t0}}), (std::set<int>{12}));
}

// keepsWorking holds a working or stalled hooked session while a process of its agent in its
// folder is working. It also holds when the newest command there started at most 5 s before the
// reference, which is activityAt when set and the state's start otherwise. With activityAt at noon
// + 10, a command at noon + 5 keeps the session and one at noon + 4 does not.
TEST(ProcessActivitySessions, KeepsAHookedSessionWorkingWhileItsTreeIsBusyOrJustStartedACommand) {
    const Date noon{1'800'000'000};
    const std::vector<AgentProcess> processes = {{10, AgentKind::claude, "/a", std::nullopt}};
    const auto idleWithCommandAt = [](Date start) {
        return std::map<int, ProcessActivity::State>{{10, {false, std::nullopt, std::nullopt, 0, start}}};
    };
    const std::map<int, ProcessActivity::State> busy = {{10, {true, noon, "Running make", 9, std::nullopt}}};

    auto session = hookedSession(AgentKind::claude, AgentState::working, "/a");
    session.stateSince = noon;
    session.activityAt = noon + 10;
    EXPECT_TRUE(ProcessActivity::keepsWorking(session, processes, idleWithCommandAt(noon + 5)));
    EXPECT_FALSE(ProcessActivity::keepsWorking(session, processes, idleWithCommandAt(noon + 4)));
    EXPECT_TRUE(ProcessActivity::keepsWorking(session, processes, busy));
    // No state for the process keeps nothing.
    EXPECT_FALSE(ProcessActivity::keepsWorking(session, processes, {}));

    session.activityAt = std::nullopt; // the state's start is the reference
    EXPECT_TRUE(ProcessActivity::keepsWorking(session, processes, idleWithCommandAt(noon - 5)));
    EXPECT_FALSE(ProcessActivity::keepsWorking(session, processes, idleWithCommandAt(noon - 6)));

    session.state = AgentState::stalled;
    EXPECT_TRUE(ProcessActivity::keepsWorking(session, processes, busy));
    for (AgentState state : {AgentState::waitingOnUser, AgentState::waitingOnQuota, AgentState::done}) {
        session.state = state;
        EXPECT_FALSE(ProcessActivity::keepsWorking(session, processes, busy));
    }
    session.state = AgentState::working;
    session.cwd = "/elsewhere";
    // A process in another folder is not the session's.
    EXPECT_FALSE(ProcessActivity::keepsWorking(session, processes, busy));
}

// Working means a last busy time strictly less than the grace before now; no busy time means not
// working.
TEST(ProcessActivity, IsWorkingWithinGrace) {
    EXPECT_FALSE(ProcessActivity::isWorking(std::nullopt, t0, 120));
    EXPECT_TRUE(ProcessActivity::isWorking(t0, t0, 120));
    EXPECT_TRUE(ProcessActivity::isWorking(t0 - 119.5, t0, 120));
    EXPECT_FALSE(ProcessActivity::isWorking(t0 - 120, t0, 120));
}

// On the real /proc: a copy of the system shell under a catalogued agent's name, burning CPU in a
// temporary folder of its own. It is stopped however the test ends, so a failure costs no CPU after.
TEST(ProcessActivityLive, FindsABusyAgentOnTheRealProcessTable) {
    const TempFolder temporary;
    const fs::path folder = temporary.path();
    const fs::path program = folder / "goose";
    // canonical resolves /bin/sh through any links, so the real program file is copied.
    fs::copy_file(fs::canonical("/bin/sh"), program);
    // owner_all gives the copy execute permission.
    fs::permissions(program, fs::perms::owner_all);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child starts inside the temporary folder, which the scanner must then report as its
    // working folder.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    char arg0[] = "goose", arg1[] = "-c", arg2[] = "while :; do :; done";
    char *argv[] = {arg0, arg1, arg2, nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number rather than setting errno; EACCES or EPERM here means
    // the folder forbids running programs.
    if (spawned == EACCES || spawned == EPERM) {
        GTEST_SKIP() << "the temporary folder " << folder << " does not let programs run (noexec)";
    }
    ASSERT_EQ(spawned, 0);
    // The deleter kills and reaps the child when the test leaves this scope, including through a
    // failed ASSERT.
    const std::unique_ptr<pid_t, void (*)(pid_t *)> stop(&child, [](pid_t *pid) {
        ::kill(*pid, SIGKILL);
        ::waitpid(*pid, nullptr, 0);
    });

    platform::ProcProcessTable table;
    ProcessScanner scanner(table);
    ProcessActivity activity(table);
    // Polls every 10 ms for up to 20 s of monotonic time and returns the condition's final value,
    // so a slow start fails the expectation instead of hanging.
    const auto waitFor = [](auto condition) {
        const double deadline = platform::monotonicNow() + 20;
        while (!condition() && platform::monotonicNow() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return condition();
    };
    // Waits until the exe link names the copy, which happens only after the spawn's exec.
    EXPECT_TRUE(waitFor([&] { return table.executable(child) == program.string(); }));

    const auto processes = scanner.agentProcesses();
    const auto found =
        std::find_if(processes.begin(), processes.end(), [&](auto &p) { return p.pid == child; });
    ASSERT_NE(found, processes.end());
    EXPECT_EQ(found->agent, AgentKind::goose);
    // The temporary path may pass through links, so the expected folder is its canonical form.
    EXPECT_EQ(found->cwd, fs::canonical(folder).string());

    // The first update has no baseline, so the agent is not working yet.
    EXPECT_FALSE(activity.update({child}, t0).at(child).working);
    // Read after the first sample, so the second one is at least this much further on.
    const double cpuAtStart = table.status(child)->cpuSeconds;
    EXPECT_TRUE(waitFor([&] { return table.status(child)->cpuSeconds - cpuAtStart >= 0.2; }));
    // The clock is ours: whatever the machine's load, 0.2 CPU seconds in one second is 20 %.
    const auto state = activity.update({child}, t0 + 1).at(child);
    EXPECT_TRUE(state.working);
    EXPECT_GE(state.cpuPercent, 20);
    EXPECT_TRUE(activity.startTime(child).has_value());
}

} // namespace
