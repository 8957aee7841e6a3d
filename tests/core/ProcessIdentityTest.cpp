#include "PelimorCore/ProcessIdentity.h"

#include "platform/proc/FakeProcessTable.h"

#include <gtest/gtest.h>

using namespace pelimor;
using platform::FakeProcessTable;

namespace {

TEST(ProcessIdentityTest, HeaderValueReadsBackAndAnythingElseIsNone) {
    const ProcessIdentity identity{4242, 18446744073709551615u, 4026531836};
    EXPECT_EQ(identity.headerValue(), "4242/18446744073709551615/4026531836");
    EXPECT_EQ(ProcessIdentity::fromHeaderValue(identity.headerValue()), identity);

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
    EXPECT_EQ(claude, (ProcessIdentity{500, 100000, 7}));

    using Presence = ProcessIdentity::Presence;
    const auto noneGone = [](platform::ProcessID) { return false; };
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
    EXPECT_FALSE(ProcessIdentity::read(table, 600, 7));
    EXPECT_FALSE(ProcessIdentity::read(table, 700, 7));
}

} // namespace
