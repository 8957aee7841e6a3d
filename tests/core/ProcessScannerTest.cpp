#include "PelimorCore/ProcessScanner.h"
#include "platform/proc/FakeProcessTable.h"

#include <functional>
#include <gtest/gtest.h>

using namespace pelimor;
using platform::DesktopApplication;
using platform::FakeProcessTable;

namespace {

const std::vector<DesktopApplication> applications = {
    {"Visual Studio Code", "/usr/share/code/code", std::nullopt},
    {"Konsole", "konsole", std::nullopt},
    {"Terminal", "gnome-terminal", std::nullopt},
    {"Shell Tool", "sh", std::nullopt},
    {"Wrapped Editor", "sh", "/opt/wrapped/wrapped-editor"},
};

TEST(ProcessScanner, FindsTopMostAgentsWithFolderAndHost) {
    FakeProcessTable table;
    table.add(1, 0, "/usr/lib/systemd/systemd");
    table.add(900, 1, "/usr/libexec/gnome-terminal-server");
    table.add(901, 900, "/usr/bin/bash", {"bash"});
    // npm's native Claude Code behind its "claude" link, running a second Claude Code as a tool.
    table.add(1000, 901, "/usr/lib/node_modules/@anthropic-ai/claude-code/bin/claude.exe", {"claude"},
              "/home/ada/app");
    table.add(1001, 1000, "/usr/lib/node_modules/@anthropic-ai/claude-code/bin/claude.exe", {"claude", "-p"},
              "/home/ada/app");
    // A grandchild of the same agent is its own process again: only the direct parent counts.
    table.add(1002, 1001, "/usr/bin/bash", {"bash", "-c", "x"});
    table.add(1003, 1002, "/usr/local/bin/goose", {"goose"}, "/tmp");
    // Codex through node, started by the init system: no host.
    table.add(2000, 1, "/usr/bin/node", {"node", "/usr/lib/node_modules/@openai/codex/bin/codex.js"}, "/srv");
    // Unreadable: another user's agent, and one that just ended.
    table.add(3000, FakeProcessTable::Process{});
    table.add(3001, FakeProcessTable::Process{"/usr/bin/aider", {"aider"}, std::nullopt, std::nullopt});
    table.add(4000, 901, "/usr/bin/vim", {"vim"});

    ProcessScanner scanner(table, applications);
    // Each with its start as the table gives it (the table's default: 1970).
    const std::vector<AgentProcess> expected = {
        {1000, AgentKind::claude, "/home/ada/app", "Terminal", Date{0}},
        {1003, AgentKind::goose, "/tmp", "Terminal", Date{0}},
        {2000, AgentKind::codex, "/srv", std::nullopt, Date{0}},
        // Parent unreadable: it stays, without folder, host or start.
        {3001, AgentKind::aider, std::nullopt, std::nullopt, std::nullopt},
    };
    EXPECT_EQ(scanner.agentProcesses(), expected);
}

TEST(ProcessScanner, ReadsArgumentsOnlyOfProcessesTheNameDoesNotSettle) {
    FakeProcessTable table;
    table.add(10, 1, "/usr/bin/codex", {"codex"});
    table.add(11, 1, "/usr/bin/gemini", {"gemini"});
    table.add(12, 1, "/usr/bin/make", {"make"});
    ProcessScanner scanner(table);
    scanner.agentProcesses();
    EXPECT_EQ(table.argumentReads, 1);
}

// Each process with its own start time, which the fake table gives as its instance.
FakeProcessTable::Process &addStarted(FakeProcessTable &table, int pid, std::string executable,
                                      std::vector<std::string> arguments, double start) {
    return table.add(pid, 1, std::move(executable), std::move(arguments), std::nullopt, start);
}

TEST(ProcessScanner, KnowsAProcessByIdentifierAndStartTime) {
    FakeProcessTable table;
    addStarted(table, 12, "/usr/bin/make", {"make"}, 100);
    addStarted(table, 13, "/usr/bin/node", {"node", "/x/bin/codex"}, 100);
    ProcessScanner scanner(table);
    for (int scan = 0; scan < 2; ++scan) { // past the second look at a new process
        ASSERT_EQ(scanner.agentProcesses().size(), 1u);
    }

    // Both identifiers were reused before the next scan, by Claude Code and by a web server: both
    // new processes are read at once.
    addStarted(table, 12, "/opt/claude/versions/2.0.30", {"claude"}, 105);
    addStarted(table, 13, "/usr/bin/node", {"node", "server.js"}, 105);
    const std::vector<AgentProcess> reused = {{12, AgentKind::claude, std::nullopt, std::nullopt, Date{105}}};
    EXPECT_EQ(scanner.agentProcesses(), reused);
}

TEST(ProcessScanner, ForgetsAProcessMissingFromAScan) {
    FakeProcessTable table;
    for (int pid = 20; pid < 30; ++pid) {
        addStarted(table, pid, "/usr/bin/node", {"node", "/x/bin/gemini"}, 100);
    }
    ProcessScanner scanner(table);
    for (int scan = 0; scan < 2; ++scan) { // past the second look at a new process
        EXPECT_EQ(scanner.agentProcesses().size(), 10u);
    }
    const auto agents = table.processes;
    table.processes.clear();
    EXPECT_TRUE(scanner.agentProcesses().empty());

    // Whatever holds those identifiers later is read afresh, even with the same start time.
    for (const auto &[pid, process] : agents) {
        addStarted(table, pid, "/usr/bin/make", {"make"}, 100);
    }
    EXPECT_TRUE(scanner.agentProcesses().empty());
}

// An agent that was killed while its parent does not collect it stays in the table as a zombie for
// as long as that parent runs: it is gone all the same, whether it was found before or only now.
TEST(ProcessScanner, AZombieAgentIsNoAgent) {
    for (const bool seenAlive : {true, false}) {
        SCOPED_TRACE(seenAlive ? "found alive, then a zombie" : "a zombie when first found");
        FakeProcessTable table;
        table.add(1, 0, "/usr/lib/systemd/systemd");
        table.add(50, 1, "/usr/bin/konsole");
        table.add(60, 50, "/usr/bin/bash", {"bash"});
        table.add(100, 60, "/usr/bin/claude", {"claude"}, "/src", 100);
        table.add(200, 60, "/usr/bin/codex", {"codex"}, "/api", 200);
        ProcessScanner scanner(table, applications);
        const AgentProcess codex{200, AgentKind::codex, "/api", "Konsole", Date{200}};
        if (seenAlive) {
            for (int scan = 0; scan < 3; ++scan) { // past the scans that read a process
                EXPECT_EQ(scanner.agentProcesses().size(), 2u);
            }
        }
        table.processes.at(100).status->zombie = true;
        EXPECT_EQ(scanner.agentProcesses(), std::vector<AgentProcess>{codex});
        EXPECT_EQ(scanner.agentProcesses(), std::vector<AgentProcess>{codex});

        // Collected at last, its identifier can go to another agent, which is found.
        table.remove(100);
        table.add(100, 60, "/usr/bin/claude", {"claude"}, "/src", 300);
        const std::vector<AgentProcess> both = {{100, AgentKind::claude, "/src", "Konsole", Date{300}},
                                                codex};
        EXPECT_EQ(scanner.agentProcesses(), both);
    }
}

TEST(ProcessScanner, ReadsAProcessAtItsFirstTwoScansAndThenNoMore) {
    FakeProcessTable table;
    table.add(1, 0, "/usr/lib/systemd/systemd");
    table.add(50, 1, "/usr/bin/konsole");
    for (int pid = 100; pid < 132; ++pid) {
        table.add(pid, 50, "/usr/bin/bash", {"bash"}, std::nullopt, pid);
    }
    table.add(140, 101, "/usr/bin/node", {"node", "/x/bin/codex"}, "/src", 140);
    ProcessScanner scanner(table, applications);
    EXPECT_EQ(scanner.agentProcesses().size(), 1u);
    EXPECT_EQ(table.executableReads, 35 + 2); // every process, then the agent's two ancestors

    // A process caught between fork and exec, or a wrapper script, replaces its program soon after
    // it starts (same identifier, same start): the next scan looks again at every new process.
    table.add(117, 50, "/usr/local/bin/goose", {"goose"}, "/tmp", 117);
    table.resetReads();
    const std::vector<AgentProcess> expected = {{117, AgentKind::goose, "/tmp", "Konsole", Date{117}},
                                                {140, AgentKind::codex, "/src", "Konsole", Date{140}}};
    EXPECT_EQ(scanner.agentProcesses(), expected);
    EXPECT_EQ(table.executableReads, 35 + 1);

    // From then on nothing of a running process is read: not its program, nor an agent's folder,
    // parent or host, whose answers stand while the process and its parent run.
    for (int scan = 0; scan < 40; ++scan) {
        table.resetReads();
        EXPECT_EQ(scanner.agentProcesses(), expected) << "scan " << scan;
        EXPECT_EQ(table.executableReads + table.argumentReads + table.directoryReads, 0) << "scan " << scan;
        // This table's listing reads each start time; besides it, only each agent's status is read,
        // to tell whether it has ended.
        EXPECT_EQ(table.statusReads, static_cast<int>(table.processes.size()) + 2) << "scan " << scan;
    }

    // A process whose listing entry is made anew but whose start time is the same is the same process;
    // a new start time under the same identifier is another process.
    table.processes.at(140).instance = 9'140;
    table.add(118, 50, "/usr/bin/crush", {"crush"}, std::nullopt, 118).instance = 9'118;
    table.processes.at(118).status->startTime = 1'118;
    table.resetReads();
    const std::vector<AgentProcess> withCrush = {
        {117, AgentKind::goose, "/tmp", "Konsole", Date{117}},
        {118, AgentKind::crush, std::nullopt, "Konsole", Date{1'118}},
        {140, AgentKind::codex, "/src", "Konsole", Date{140}}};
    EXPECT_EQ(scanner.agentProcesses(), withCrush);
    EXPECT_EQ(table.executableReads, 1 + 1); // the new crush, then its parent the terminal
    EXPECT_EQ(table.argumentReads, 0);
}

// Where the table tells the time since boot, a process that started before the listing that first
// showed it is known without reading its start time at its second scan.
TEST(ProcessScanner, KnowsAProcessByWhenItWasFirstListed) {
    struct Case {
        const char *what;
        std::string executable;
        std::vector<std::string> arguments;
        double startTime; ///< of whatever holds identifier 12 at the third scan
        bool verdictKept;
    };
    const Case cases[] = {
        {"its listing entry made anew", "/usr/bin/node", {"node", "/x/bin/codex"}, 400, true},
        {"the identifier taken by a later process", "/usr/bin/make", {"make"}, 505, false},
        {"taken within the tick of the first listing", "/usr/bin/make", {"make"}, 500, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeProcessTable table;
        table.nowTicks = 50'000; // 500 s after boot
        table.add(1, 0, "/usr/lib/systemd/systemd");
        addStarted(table, 12, "/usr/bin/node", {"node", "/x/bin/codex"}, 400).instance = 1;
        ProcessScanner scanner(table);
        ASSERT_EQ(scanner.agentProcesses().size(), 1u);
        table.nowTicks = 50'800;
        table.resetReads();
        ASSERT_EQ(scanner.agentProcesses().size(), 1u);
        // Each new process's executable once more, and only the fake listing's own reads of the
        // status, one a process, and the agent's own.
        EXPECT_EQ(table.executableReads, 2);
        EXPECT_EQ(table.statusReads, 3);

        addStarted(table, 12, c.executable, c.arguments, c.startTime).instance = 2;
        table.nowTicks = 51'600;
        table.resetReads();
        EXPECT_EQ(scanner.agentProcesses().size(), c.verdictKept ? 1u : 0u);
        EXPECT_EQ(table.executableReads, c.verdictKept ? 0 : 1);
    }
}

TEST(ProcessScanner, AnAgentWhoseParentEndsIsReadAgain) {
    FakeProcessTable table;
    table.add(1, 0, "/usr/lib/systemd/systemd");
    table.add(50, 1, "/usr/bin/konsole");
    table.add(60, 50, "/usr/bin/bash", {"bash"});
    table.add(70, 60, "/usr/bin/codex", {"codex"}, "/src");
    table.add(71, 70, "/usr/bin/codex", {"codex", "exec"}, "/src");
    ProcessScanner scanner(table, applications);
    const std::vector<AgentProcess> underTerminal = {{70, AgentKind::codex, "/src", "Konsole", Date{0}}};
    EXPECT_EQ(scanner.agentProcesses(), underTerminal);
    EXPECT_EQ(scanner.agentProcesses(), underTerminal);

    // The outer agent ends: its child is handed to the init system, is top-most now and has no
    // host. The terminal's shell ending alike leaves nothing to read for the others.
    table.remove(70);
    table.processes.at(71).status->parent = 1;
    const std::vector<AgentProcess> orphan = {{71, AgentKind::codex, "/src", std::nullopt, Date{0}}};
    EXPECT_EQ(scanner.agentProcesses(), orphan);
}

TEST(ProcessScanner, HostIsTheNearestDesktopApplication) {
    using Ancestors = std::vector<std::optional<std::string>>;
    struct Case {
        const char *what;
        Ancestors ancestors;
        std::optional<std::string> host;
    };
    const Case cases[] = {
        {"editor terminal",
         {"/usr/bin/bash", "/usr/share/code/code", "/usr/share/code/code"},
         "Visual Studio Code"},
        {"entry by its program's name", {"/usr/bin/zsh", "/usr/bin/konsole"}, "Konsole"},
        {"terminal server named by its launcher's entry",
         {"/usr/bin/bash", "/usr/libexec/gnome-terminal-server"},
         "Terminal"},
        {"known terminal without an entry", {"/usr/bin/fish", "/opt/kitty/bin/kitty"}, "kitty"},
        {"entry found by TryExec", {"/usr/bin/bash", "/opt/wrapped/wrapped-editor"}, "Wrapped Editor"},
        {"unreadable ancestors are passed over", {std::nullopt, "/usr/bin/konsole"}, "Konsole"},
        {"nearest wins", {"/usr/bin/konsole", "/usr/share/code/code"}, "Konsole"},
        {"a shell never matches an entry", {"/usr/bin/sh", "/usr/bin/tmux"}, std::nullopt},
        {"over ssh", {"/usr/bin/bash", "/usr/sbin/sshd", "/usr/sbin/sshd"}, std::nullopt},
        {"nothing above", {}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ProcessScanner::hostApp(c.ancestors, applications), c.host);
    }
}

TEST(ProcessScanner, HostWalkStopsAtTheInitSystemAndAfterTwelveAncestors) {
    FakeProcessTable table;
    table.add(1, 0, "/usr/bin/konsole"); // never looked at
    table.add(50, 1, "/usr/bin/bash");
    table.add(51, 50, "/usr/bin/crush");
    // A konsole thirteen levels up is out of reach; twelve levels up it is found.
    table.add(100, 1, "/usr/bin/konsole");
    table.add(101, 100, "/usr/bin/bash");
    for (int pid = 102; pid <= 112; ++pid) {
        table.add(pid, pid - 1, "/usr/bin/bash");
    }
    table.add(113, 112, "/usr/bin/crush"); // konsole is its 13th ancestor
    table.add(120, 111, "/usr/bin/crush"); // konsole is its 12th ancestor

    ProcessScanner scanner(table, applications);
    EXPECT_EQ(scanner.hostApp(51), std::nullopt);
    EXPECT_EQ(scanner.hostApp(120), "Konsole");
    EXPECT_EQ(scanner.hostApp(113), std::nullopt);
    EXPECT_EQ(scanner.hostApp(999), std::nullopt);
}

} // namespace

namespace {

// A table whose counter tells where the handing out of identifiers stands, past the scans that
// read every process twice, so the next scan lists only a part.
struct CountedTable {
    FakeProcessTable table;
    ProcessScanner scanner{table, applications};

    CountedTable() {
        table.counter = platform::ProcessIDCounter{32'700, 32'768, 90'000};
        table.add(1, 0, "/usr/lib/systemd/systemd");
        table.add(50, 1, "/usr/bin/konsole");
        table.add(60, 50, "/usr/bin/bash", {"bash"});
        table.add(100, 60, "/usr/bin/codex", {"codex"}, "/src");
        table.add(200, 1, "/usr/bin/make", {"make"});
        for (int scan = 0; scan < 3; ++scan) {
            scanner.agentProcesses();
        }
        table.resetReads();
    }
    /// Starts a process from a shell in the terminal, a second after the last one.
    platform::ProcessID start(std::string executable, std::vector<std::string> arguments) {
        startTime += 1;
        return table.start(FakeProcessTable::Process{std::move(executable), std::move(arguments),
                                                     platform::ProcessStatus{60, startTime, 0}, "/work"});
    }
    double startTime = 1'700'000'000;
    /// Identifiers handed out to threads, which the listing does not show.
    void startThreads(int count) {
        table.counter->last += count;
        table.counter->forks += static_cast<std::uint64_t>(count);
    }
};

std::vector<AgentProcess> wholeListingFinds(const FakeProcessTable &table) {
    FakeProcessTable copy = table;
    copy.counter.reset();
    return ProcessScanner(copy, applications).agentProcesses();
}

TEST(ProcessScanner, AScanOfNewIdentifiersFindsWhatTheWholeListingFinds) {
    const AgentProcess codex{100, AgentKind::codex, "/src", "Konsole", Date{0}};
    struct Case {
        const char *what;
        std::function<void(CountedTable &)> change;
        bool wholeListing;
    };
    const Case cases[] = {
        {"nothing started", [](CountedTable &) {}, false},
        {"only threads started", [](CountedTable &t) { t.startThreads(40); }, false},
        {"an agent and a command started",
         [](CountedTable &t) {
             t.start("/usr/bin/make", {"make"});
             t.start("/usr/local/bin/goose", {"goose"});
         },
         false},
        {"the identifiers came round past the highest",
         [](CountedTable &t) {
             t.startThreads(66);
             EXPECT_EQ(t.start("/usr/bin/gemini", {"gemini"}), 32'767);
             EXPECT_EQ(t.start("/usr/bin/crush", {"crush"}), 300);
         },
         false},
        {"an agent ended", [](CountedTable &t) { t.table.remove(100); }, false},
        {"an agent's parent ended",
         [](CountedTable &t) {
             t.table.remove(60);
             t.table.processes.at(100).status->parent = 1;
         },
         false},
        {"an ended agent's identifier taken by a command",
         [](CountedTable &t) {
             t.table.remove(100);
             t.table.counter->last = 99;
             EXPECT_EQ(t.start("/usr/bin/make", {"make"}), 100);
         },
         false},
        {"so many started that the identifiers may have come round whole",
         [](CountedTable &t) {
             t.table.counter->forks += ProcessScanner::partListingLimit;
             t.start("/usr/local/bin/goose", {"goose"});
         },
         true},
        {"a table that cannot tell (another namespace)",
         [](CountedTable &t) {
             t.table.counter.reset();
             t.table.add(5000, 60, "/usr/local/bin/goose", {"goose"});
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CountedTable t;
        EXPECT_EQ(t.scanner.agentProcesses(), std::vector<AgentProcess>{codex});
        EXPECT_EQ(t.table.wholeListings, 0);
        EXPECT_EQ(t.table.executableReads + t.table.argumentReads + t.table.directoryReads, 0);

        c.change(t);
        t.table.resetReads();
        const auto found = t.scanner.agentProcesses();
        EXPECT_EQ(t.table.wholeListings, c.wholeListing ? 1 : 0);
        EXPECT_EQ(found, wholeListingFinds(t.table));
        // Found within one scan, and nothing known read again at the next.
        t.table.resetReads();
        EXPECT_EQ(t.scanner.agentProcesses(), found);
        EXPECT_EQ(t.table.directoryReads, 0);
    }
}

// A build or a test run starts thousands of processes that live for a few scans. Once they end,
// what the scan kept about them goes within a few scans, storage and all, not at the next periodic
// whole listing.
TEST(ProcessScanner, WhatWasKeptAboutEndedProcessesGoesWithinAFewScans) {
    CountedTable t;
    const std::size_t running = t.table.processes.size();
    t.table.counter->tasks = 900;
    std::vector<platform::ProcessID> build;
    for (int started = 0; started < 3000; ++started) {
        build.push_back(t.start("/usr/bin/cc1", {"cc1", "-quiet"}));
    }
    t.table.counter->tasks += build.size();
    for (int scan = 0; scan < 3; ++scan) {
        t.scanner.agentProcesses();
    }
    ASSERT_EQ(t.scanner.remembered(), running + build.size());

    for (const auto pid : build) {
        t.table.remove(pid);
    }
    t.table.counter->tasks -= build.size();
    for (int scan = 0; scan < 3; ++scan) {
        EXPECT_EQ(t.scanner.agentProcesses(), wholeListingFinds(t.table));
    }
    EXPECT_EQ(t.scanner.remembered(), running);
    EXPECT_LT(t.scanner.rememberedCapacity(), 64u) << "the grown table was made anew";

    // Threads that end are no reason: the parts go on.
    t.table.counter->tasks += 200;
    t.scanner.agentProcesses();
    t.table.counter->tasks -= 200;
    t.table.resetReads();
    t.scanner.agentProcesses();
    EXPECT_EQ(t.table.wholeListings, 0);
}

TEST(ProcessScanner, ListsTheWholeTableNowAndThen) {
    CountedTable t;
    t.start("/usr/bin/make", {"make"});
    int scans = 0;
    do {
        t.table.resetReads();
        t.scanner.agentProcesses();
        ++scans;
    } while (t.table.wholeListings == 0 && scans <= ProcessScanner::wholeListingEvery);
    EXPECT_EQ(t.table.wholeListings, 1);
    EXPECT_LE(scans, ProcessScanner::wholeListingEvery);
}

} // namespace
