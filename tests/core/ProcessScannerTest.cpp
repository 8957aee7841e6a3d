#include "PelimorCore/ProcessScanner.h"
#include "platform/proc/FakeProcessTable.h"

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
    const std::vector<AgentProcess> expected = {
        {1000, AgentKind::claude, "/home/ada/app", "Terminal"},
        {1003, AgentKind::goose, "/tmp", "Terminal"},
        {2000, AgentKind::codex, "/srv", std::nullopt},
        // Parent unreadable: it stays, without folder or host.
        {3001, AgentKind::aider, std::nullopt, std::nullopt},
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

TEST(ProcessScanner, JudgesAProcessAgainOnlyWhenItRunsAnotherProgram) {
    FakeProcessTable table;
    table.add(12, 1, "/usr/bin/make", {"make"});
    table.add(13, 1, "/usr/bin/node", {"node", "/x/bin/codex"});
    ProcessScanner scanner(table);
    EXPECT_EQ(scanner.agentProcesses().size(), 1u);
    EXPECT_EQ(table.argumentReads, 2);

    table.argumentReads = 0;
    EXPECT_EQ(scanner.agentProcesses().size(), 1u);
    EXPECT_EQ(table.argumentReads, 0);

    // 12 replaced its program (exec); 13 ended and its identifier came back with another program.
    table.add(12, 1, "/opt/claude/versions/2.0.30", {"claude"});
    table.remove(13);
    scanner.agentProcesses();
    table.add(13, 1, "/usr/bin/node", {"node", "server.js"});
    const std::vector<AgentProcess> expected = {{12, AgentKind::claude, std::nullopt, std::nullopt}};
    EXPECT_EQ(scanner.agentProcesses(), expected);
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
