#include "PelimorCore/SandboxedAgentSearch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

using namespace pelimor;
using Kind = SandboxedSessions::Kind;

namespace {

const ProcessIdentity agentA{2001, 7, 1};
const ProcessIdentity agentB{2002, 7, 1};

TEST(SandboxedSessionsTest, TheLeastRecentlyUsedSessionGoesFirstAndNoMoreThanTheCapacityAreKept) {
    SandboxedSessions sessions(3);
    for (const char *key : {"a", "b", "c"}) {
        sessions.settle(key, sessions.searching(key), agentA, 0);
    }
    // "a" was found first but is used again: "b" is now the one used least recently.
    EXPECT_EQ(sessions.look("a", 1).kind, Kind::found);
    sessions.settle("d", sessions.searching("d"), agentB, 1);
    EXPECT_EQ(sessions.size(), 3u);
    EXPECT_EQ(sessions.look("b", 2).kind, Kind::unknown);
    for (const char *key : {"a", "c", "d"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(sessions.look(key, 2).kind, Kind::found);
    }
    // However many sessions come, the capacity holds.
    for (int i = 0; i < 50; ++i) {
        sessions.searching("s" + std::to_string(i));
    }
    EXPECT_EQ(sessions.size(), 3u);
    EXPECT_EQ(SandboxedSessions().size(), 0u);
}

TEST(SandboxedSessionsTest, NothingFoundIsSearchedForAgainOnlyAfterAWaitThatGrows) {
    SandboxedSessions sessions;
    TimeInterval now = 100;
    std::vector<TimeInterval> waits;
    for (int miss = 0; miss < 6; ++miss) {
        const std::uint64_t ticket = sessions.searching("a");
        EXPECT_EQ(sessions.look("a", now).kind, Kind::searching);
        sessions.settle("a", ticket, std::nullopt, now);
        const TimeInterval missed = now;
        EXPECT_EQ(sessions.look("a", now).kind, Kind::notFound);
        while (sessions.look("a", now).kind == Kind::notFound) {
            now += 0.5;
        }
        EXPECT_EQ(sessions.look("a", now).kind, Kind::due);
        waits.push_back(now - missed);
    }
    EXPECT_EQ(waits, (std::vector<TimeInterval>{5, 10, 20, 40, 60, 60}));
    // Found at last: served, and a later miss waits the first wait again.
    std::uint64_t ticket = sessions.searching("a");
    sessions.settle("a", ticket, agentA, now);
    EXPECT_EQ(sessions.look("a", now), (SandboxedSessions::Look{Kind::found, agentA, ticket}));
    ticket = sessions.searching("a");
    sessions.settle("a", ticket, std::nullopt, now);
    EXPECT_EQ(sessions.look("a", now + 4.9).kind, Kind::notFound);
    EXPECT_EQ(sessions.look("a", now + 5).kind, Kind::due);
}

TEST(SandboxedSessionsTest, ASearchSettlesOnlyTheSessionStillWaitingForIt) {
    SandboxedSessions sessions;
    // Forgotten (its end came) while searched for: stays forgotten.
    std::uint64_t ticket = sessions.searching("a");
    sessions.forget("a");
    sessions.settle("a", ticket, agentA, 0);
    EXPECT_EQ(sessions.look("a", 0).kind, Kind::unknown);
    EXPECT_FALSE(sessions.of("a", ticket));

    // Searched for again meanwhile: the older search does not settle the newer one.
    const std::uint64_t older = sessions.searching("b");
    const std::uint64_t newer = sessions.searching("b");
    sessions.settle("b", older, agentA, 0);
    EXPECT_EQ(sessions.of("b", newer), (SandboxedSessions::Look{Kind::searching, std::nullopt, newer}));
    sessions.settle("b", newer, agentB, 0);
    EXPECT_EQ(sessions.of("b", newer), (SandboxedSessions::Look{Kind::found, agentB, newer}));
    sessions.settle("b", newer, agentA, 0); // settled once
    EXPECT_EQ(sessions.look("b", 0).process, agentB);

    // A search that never started leaves nothing behind, but not in place of a newer one.
    ticket = sessions.searching("c");
    sessions.abandon("c", ticket);
    EXPECT_EQ(sessions.look("c", 0).kind, Kind::unknown);
    sessions.abandon("b", older);
    EXPECT_EQ(sessions.look("b", 0).kind, Kind::found);
}

// The plan a listener gets for each event, through the whole search with a clock of the test's.
TEST(SandboxedAgentSearchTest, PlansASearchPerSessionAndNoneWhileANotFoundSessionWaits) {
    std::mutex m;
    std::condition_variable settled;
    std::vector<std::pair<std::uint64_t, std::optional<ProcessIdentity>>> done;
    TimeInterval now = 0;
    SandboxedAgentSearch search(
        [&](std::uint64_t number, std::optional<ProcessIdentity> found) {
            std::lock_guard lock(m);
            done.emplace_back(number, found);
            settled.notify_all();
        },
        [&] { return now; });
    std::optional<ProcessIdentity> finds;
    const auto run = [&](const SandboxedAgentSearch::Plan &plan) {
        const std::size_t before = done.size();
        const auto number = search.start([&](const std::optional<ProcessIdentity> &, std::uint64_t, uid_t,
                                             std::stop_token) { return finds; },
                                         std::nullopt, 1, 0, plan.keep, std::stop_token());
        std::unique_lock lock(m);
        EXPECT_TRUE(settled.wait_for(lock, std::chrono::seconds(5), [&] { return done.size() > before; }));
        return number;
    };
    const auto runs = [](const ProcessIdentity &) { return true; };
    const SandboxedAgentSearch::Session a{"claude:a", false};

    auto plan = search.plan(a, runs);
    EXPECT_TRUE(plan.search);
    run(plan); // finds nothing
    now = 4;
    plan = search.plan(a, runs);
    EXPECT_FALSE(plan.search) << "searched again before the wait";
    EXPECT_FALSE(plan.known);
    now = 5;
    plan = search.plan(a, runs);
    ASSERT_TRUE(plan.search);
    finds = agentA;
    run(plan);
    plan = search.plan(a, runs);
    EXPECT_EQ(plan.known, agentA);
    EXPECT_FALSE(plan.search);

    // A body naming no session is searched for every time; a session's end forgets it.
    EXPECT_TRUE(search.plan(std::nullopt, runs).search);
    EXPECT_EQ(search.plan(SandboxedAgentSearch::Session{"claude:a", true}, runs).known, agentA);
    EXPECT_TRUE(search.plan(a, runs).search);
}

} // namespace
