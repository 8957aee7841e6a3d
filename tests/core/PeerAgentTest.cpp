/*
 * Tests PeerAgent::resolve, which maps a process named in another pid namespace to the same
 * agent's identity as this namespace sees it. It finds the process holding the hook tool's socket
 * and walks up its parents to an agent the catalogue knows. The cases show the named identity kept
 * whenever the socket, its holder, the own namespace, a known ancestor or a readable parent is
 * missing.
 */
#include "PelimorCore/PeerAgent.h"

#include "platform/proc/FakeProcessTable.h"

#include <gtest/gtest.h>

using namespace pelimor;
using platform::FakeProcessTable;

namespace {

constexpr std::uint64_t host = 4026531836;
constexpr std::uint64_t sandbox = 4026532999;
constexpr std::uint64_t hookToolSocket = 90210;

// Claude Code in a sandbox with its own pid namespace, as this namespace numbers it: the sandbox's
// init (bwrap), the agent, the hook runner's shell and the hook tool holding its socket.
FakeProcessTable sandboxedAgent() {
    // socketHolders ties the socket to the hook tool, 5003, whose parents lead through the shell
    // at 5002 to claude at 5001.
    FakeProcessTable table;
    table.add(1, 0, "/usr/lib/systemd/systemd");
    table.add(5000, 1, "/usr/bin/bwrap", {"bwrap", "--unshare-pid"}, "/src/shop", 900.0);
    table.add(5001, 5000, "/usr/bin/claude", {"claude"}, "/src/shop", 1000.0);
    table.add(5002, 5001, "/usr/bin/dash", {"sh", "-c", "pelimor-hook claude"}, "/src/shop", 1100.0);
    table.add(5003, 5002, "/opt/pelimor/pelimor-hook", {"pelimor-hook", "claude"}, "/src/shop", 1100.5);
    table.socketHolders[hookToolSocket] = 5003;
    return table;
}

TEST(PeerAgent, ASandboxedHookToolsAgentIsFoundFromItsSocketAsThisNamespaceNumbersIt) {
    const FakeProcessTable table = sandboxedAgent();
    // Inside the sandbox the agent is process 2.
    const ProcessIdentity namedInSandbox{2, 100000, sandbox};
    const ProcessIdentity seenHere{5001, 100000, host};
    const ProcessIdentity namedHere{5001, 100000, host};

    struct Case {
        const char *name;
        std::optional<ProcessIdentity> named;
        std::optional<std::uint64_t> peerSocket;
        std::optional<std::uint64_t> ownNamespace;
        std::optional<ProcessIdentity> expected;
    };
    // Named here means the namespace already matches, so no lookup is done and the identity is
    // returned as it is.
    const Case cases[] = {
        {"named in another namespace", namedInSandbox, hookToolSocket, host, seenHere},
        {"named here: taken as it is", namedHere, hookToolSocket, host, namedHere},
        {"nothing named: nothing looked up", std::nullopt, hookToolSocket, host, std::nullopt},
        {"no socket known", namedInSandbox, std::nullopt, host, namedInSandbox},
        {"no process holds the socket", namedInSandbox, 1234, host, namedInSandbox},
        {"own namespace unknown", namedInSandbox, hookToolSocket, std::nullopt, namedInSandbox},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first case resolves to 5001, not to the shell at 5002, even though the shell's
        // command line contains claude.
        EXPECT_EQ(PeerAgent::resolve(c.named, c.peerSocket, table, c.ownNamespace), c.expected);
    }
}

TEST(PeerAgent, WithoutAnAgentAboveTheHookToolTheNamedProcessStays) {
    const ProcessIdentity namedInSandbox{2, 100000, sandbox};
    FakeProcessTable table = sandboxedAgent();
    // With 5001 no longer a known agent, no ancestor qualifies and the named identity is kept.
    table.processes[5001].executable = "/usr/bin/vim"; // no agent the catalogue knows
    table.processes[5001].arguments = {"vim"};
    EXPECT_EQ(PeerAgent::resolve(namedInSandbox, hookToolSocket, table, host), namedInSandbox);
    FakeProcessTable unreadable = sandboxedAgent();
    // Without the hook tool's status its parent is unknown, so the named identity is returned.
    unreadable.processes[5003].status.reset(); // the hook tool's parent cannot be read
    EXPECT_EQ(PeerAgent::resolve(namedInSandbox, hookToolSocket, unreadable, host), namedInSandbox);
}

} // namespace
