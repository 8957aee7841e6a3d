/*
 * Tests ProcessIdentity, which names a process by pid, start time and pid namespace, and
 * ConnectionAgent, which finds the agent behind a hook connection. The first tests check that the
 * header text parses back to the same identity and that every malformed text parses to nothing.
 * They also check that presence answers gone only when the table or the isGone callback proves it.
 * The rest run a finder over a fake sandboxed process tree: from the socket's holder it walks up
 * to a known agent, and it keeps what it found for a named identity.
 */
#include "PelimorCore/ProcessIdentity.h"

#include "platform/proc/FakeProcessTable.h"

#include <gtest/gtest.h>

using namespace pelimor;
using platform::FakeProcessTable;

namespace {

TEST(ProcessIdentityTest, HeaderValueReadsBackAndAnythingElseIsNone) {
    // The largest 64-bit start time must survive formatting and parsing intact.
    const ProcessIdentity identity{4242, 18446744073709551615u, 4026531836};
    EXPECT_EQ(identity.headerValue(), "4242/18446744073709551615/4026531836");
    EXPECT_EQ(ProcessIdentity::fromHeaderValue(identity.headerValue()), identity);

    // Rejected: missing, empty or extra fields, signs, spaces, hex, pids 0 and 1, a pid one past
    // the 32-bit signed range and a start time one past the 64-bit range.
    for (const char *bad : {"", "4242", "4242/5", "4242/5/", "/5/6", "4242//6", "+4242/5/6", "-4242/5/6",
                            " 4242/5/6", "4242/5/6/7", "4242/5/6 ", "0/5/6", "1/5/6", "4242/0x5/6",
                            "2147483648/5/6", "4242/18446744073709551616/6"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ProcessIdentity::fromHeaderValue(bad));
    }
}

TEST(ProcessIdentityTest, OnlyAVerifiablyEndedProcessIsGone) {
    FakeProcessTable table;
    table.add(500, 1, "/usr/bin/claude", {"claude"}, std::nullopt, 1000.0);
    // Another user's process under a restricted /proc: nothing of it can be read.
    table.add(600, FakeProcessTable::Process{});
    // Ended, its exit status not yet collected by its parent.
    table.add(800, 1, "/usr/bin/codex", {"codex"}, std::nullopt, 1000.0).status->zombie = true;
    const ProcessIdentity claude = *ProcessIdentity::read(table, 500, 7);
    // The table's start time of 1000.0 is read as 100000, and the namespace is the 7 passed to
    // read.
    EXPECT_EQ(claude, (ProcessIdentity{500, 100000, 7}));

    using Presence = ProcessIdentity::Presence;
    // Never confirms an end, so only the table's own evidence, a later start time or a zombie, can
    // make a process gone.
    const auto noneGone = [](platform::ProcessID) { return false; };
    // Answers gone for every pid the table does not list.
    const auto goneUnlessListed = [&table](platform::ProcessID pid) {
        return !table.processes.contains(pid);
    };
    struct Case {
        const char *name;
        ProcessIdentity identity;
        std::function<bool(platform::ProcessID)> isGone;
        std::optional<std::uint64_t> ownNamespace;
        Presence presence;
    };
    // Gone needs proof: a different start time, a zombie, or isGone confirming an absent pid. An
    // unreadable entry, a null isGone, a foreign namespace or an unknown own namespace each give
    // unknown.
    const Case cases[] = {
        {"the same process", claude, goneUnlessListed, 7, Presence::alive},
        {"its pid now holds a later process", {500, 100001, 7}, noneGone, 7, Presence::gone},
        {"a zombie", {800, 100000, 7}, noneGone, 7, Presence::gone},
        {"no process has its pid", {700, 5, 7}, goneUnlessListed, 7, Presence::gone},
        {"unreadable and the system does not say it is gone",
         {600, 5, 7},
         goneUnlessListed,
         7,
         Presence::unknown},
        {"unreadable and nobody to ask", {700, 5, 7}, nullptr, 7, Presence::unknown},
        {"named in another pid namespace", {700, 5, 8}, goneUnlessListed, 7, Presence::unknown},
        {"our own namespace unknown", {700, 5, 7}, goneUnlessListed, std::nullopt, Presence::unknown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.identity.presence(table, c.isGone, c.ownNamespace), c.presence);
    }
    // read yields nothing both for an entry it cannot read and for a pid with no entry.
    EXPECT_FALSE(ProcessIdentity::read(table, 600, 7));
    EXPECT_FALSE(ProcessIdentity::read(table, 700, 7));
}

} // namespace

namespace {

constexpr std::uint64_t host = 4026531836;
constexpr std::uint64_t sandbox = 4026532999;
constexpr std::uint64_t hookToolSocket = 90210;
constexpr uid_t user = 1000;

// Claude Code in a sandbox with its own pid namespace, as this namespace numbers it: the sandbox's
// init (bwrap), the agent, the hook runner's shell and the hook tool holding its socket.
platform::FakeProcessTable sandboxedAgent() {
    platform::FakeProcessTable table;
    table.add(1, 0, "/usr/lib/systemd/systemd");
    table.add(5000, 1, "/usr/bin/bwrap", {"bwrap", "--unshare-pid"}, "/src/shop", 900.0);
    // This start of 1000.0 is what becomes the 100000 in the identities below.
    table.add(5001, 5000, "/usr/bin/claude", {"claude"}, "/src/shop", 1000.0);
    table.add(5002, 5001, "/usr/bin/dash", {"sh", "-c", "pelimor-hook claude"}, "/src/shop", 1100.0);
    table.add(5003, 5002, "/opt/pelimor/pelimor-hook", {"pelimor-hook", "claude"}, "/src/shop", 1100.5);
    return table;
}

// The holder finder the listener would use, over the socket the fixture's hook tool holds.
ConnectionAgent::HolderFinder holding(std::uint64_t socket, platform::ProcessID holder, uid_t owner,
                                      std::vector<std::uint64_t> *asked = nullptr) {
    // When asked is given, records every inode looked up, so a test can tell a kept answer from a
    // search. Answers only for the one socket and owner.
    return [=](std::uint64_t inode, uid_t of) -> std::optional<platform::ProcessID> {
        if (asked) {
            asked->push_back(inode);
        }
        return inode == socket && of == owner ? std::optional(holder) : std::nullopt;
    };
}

TEST(ConnectionAgentTest, TheAgentAboveTheSocketsHolderIsFoundWhenTheRequestNamedNoneOfThisNamespace) {
    const platform::FakeProcessTable table = sandboxedAgent();
    // Inside the sandbox the agent is process 2; in a namespace sharing this /proc it names none.
    const ProcessIdentity namedInSandbox{2, 100000, sandbox};
    // The same agent as this namespace numbers it: pid 5001 in the host namespace, with the start
    // time unchanged.
    const ProcessIdentity seenHere{5001, 100000, host};

    struct Case {
        const char *name;
        std::optional<ProcessIdentity> named;
        std::uint64_t peerSocket;
        uid_t owner;
        std::optional<std::uint64_t> ownNamespace;
        bool needed;
        std::optional<ProcessIdentity> found;
    };
    // A search is needed only when the own namespace is known and the request named nothing or a
    // process elsewhere. find also gives nothing when no holder matches the socket and owner.
    const Case cases[] = {
        {"named in another namespace", namedInSandbox, hookToolSocket, user, host, true, seenHere},
        {"nothing named (a namespace sharing /proc)", std::nullopt, hookToolSocket, user, host, true,
         seenHere},
        {"named here: nothing to find", seenHere, hookToolSocket, user, host, false, std::nullopt},
        {"no process holds the socket", namedInSandbox, 1234, user, host, true, std::nullopt},
        {"the socket's holder is another user's", std::nullopt, hookToolSocket, user + 1, host, true,
         std::nullopt},
        {"own namespace unknown", namedInSandbox, hookToolSocket, user, std::nullopt, false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConnectionAgent::needed(c.named, c.ownNamespace), c.needed);
        // A fresh finder for each case, so no case is answered from what another kept.
        ConnectionAgent finder(table, holding(hookToolSocket, 5003, user), c.ownNamespace);
        EXPECT_EQ(finder.find(c.named, c.peerSocket, c.owner), c.found);
    }
}

TEST(ConnectionAgentTest, WithoutAnAgentAboveTheHolderNothingIsFound) {
    platform::FakeProcessTable table = sandboxedAgent();
    table.processes[5001].executable = "/usr/bin/vim"; // no agent the catalogue knows
    table.processes[5001].arguments = {"vim"};
    EXPECT_EQ(ConnectionAgent(table, holding(hookToolSocket, 5003, user), host)
                  .find(std::nullopt, hookToolSocket, user),
              std::nullopt);
    platform::FakeProcessTable unreadable = sandboxedAgent();
    unreadable.processes[5003].status.reset(); // the hook tool's parent cannot be read
    // A parent that cannot be read ends the walk with nothing rather than passing over it.
    EXPECT_EQ(ConnectionAgent(unreadable, holding(hookToolSocket, 5003, user), host)
                  .find(std::nullopt, hookToolSocket, user),
              std::nullopt);
}

TEST(ConnectionAgentTest, WhatWasFoundForANamedProcessServesItsLaterEventsWithoutASearch) {
    const platform::FakeProcessTable table = sandboxedAgent();
    std::vector<std::uint64_t> asked;
    ConnectionAgent finder(table, holding(hookToolSocket, 5003, user, &asked), host);
    const ProcessIdentity namedInSandbox{2, 100000, sandbox};
    const ProcessIdentity seenHere{5001, 100000, host};
    // The first find searches from the socket's holder and keeps the result under the named
    // identity.
    EXPECT_EQ(finder.find(namedInSandbox, hookToolSocket, user), seenHere);
    // The next event comes on another connection, from a hook tool already gone: still found.
    EXPECT_EQ(finder.find(namedInSandbox, 777, user), seenHere);
    // Only the first find asked for a holder; the second came from what was kept, so its socket
    // 777 was never looked up.
    EXPECT_EQ(asked, (std::vector<std::uint64_t>{hookToolSocket}));
    // A request that named nothing has nothing to be known by: searched every time.
    EXPECT_EQ(finder.find(std::nullopt, hookToolSocket, user), seenHere);
    EXPECT_EQ(finder.find(std::nullopt, hookToolSocket, user), seenHere);
    // One search for the named identity plus one for each of the two requests that named nothing.
    EXPECT_EQ(finder.searches(), 3u);
}

} // namespace
