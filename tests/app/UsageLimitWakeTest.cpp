// The usage-limit wake on its own: which sessions want a wake, what it asks of the helper, and what
// it does with the helper's answer, with the helper and the main queue as fakes.

#include "PelimorApp/UsageLimitWake.h"

#include "tests/app/support/AppFakes.h"
#include "tests/app/support/FakeMainQueue.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

// One fake clock at `start` drives the fake main queue. The fake helper journals its calls and
// answers through that queue, so a test decides when answers arrive by calling runPending.
struct Fixture {
    Date start = Date::fromSince1970(1'800'000'000);
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(start);
    std::shared_ptr<FakeMainQueue> queue = std::make_shared<FakeMainQueue>(clock);
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<FakeHelperLink> helper = std::make_shared<FakeHelperLink>(queue, journal);
};

/// A session of `agent` waiting on its usage limit, which resets `resetIn` seconds after `now`.
AgentSession waiting(AgentKind agent, Date now, TimeInterval resetIn) {
    // Every time in the session is `now`, and the usage limit resets `resetIn` seconds later.
    return AgentSession{.agent = agent,
                        .sessionID = "s1",
                        .state = AgentState::waitingOnQuota,
                        .stateSince = now,
                        .startedAt = now,
                        .lastActivity = now,
                        .quotaResetAt = now + resetIn};
}

} // namespace

TEST(UsageLimitWake, OnlyAnArmedWaitingClaudeSessionAsksForAWake) {
    struct Case {
        const char *name;
        bool armed;
        AgentKind agent;
        AgentState state;
        bool wanted;
    };
    // Only the first case is armed with a Claude Code session waiting on its quota. Each other
    // case changes one of those and expects no wake to be asked for and no date kept.
    const Case cases[] = {
        {"armed, Claude Code waiting", true, AgentKind::claude, AgentState::waitingOnQuota, true},
        {"not armed", false, AgentKind::claude, AgentState::waitingOnQuota, false},
        {"another agent waiting", true, AgentKind::codex, AgentState::waitingOnQuota, false},
        {"Claude Code working", true, AgentKind::claude, AgentState::working, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        UsageLimitWake wake(f.helper);
        AgentSession session = waiting(c.agent, f.start, 7200);
        session.state = c.state;
        wake.update(c.armed, {session}, f.start);
        // Delivers the helper's answer, so scheduledAt is checked as it stands after the reply.
        f.queue->runPending();
        EXPECT_EQ(f.helper->wakes.size(), c.wanted ? 1u : 0u);
        EXPECT_EQ(wake.scheduledAt().has_value(), c.wanted);
        EXPECT_EQ(f.journal->count("helper.cancelScheduledWake"), 0) << "nothing was asked for to cancel";
    }
}

TEST(UsageLimitWake, AnnouncesTheDateAndHearsOnlyAnAcceptedWake) {
    Fixture f;
    UsageLimitWake wake(f.helper);
    QSignalSpy changes(&wake, &UsageLimitWake::scheduledAtChanged);
    std::vector<Date> accepted;
    wake.onScheduled = [&](Date at) { accepted.push_back(at); };
    // The wake is asked for 120 s before the reset: 7200 - 120 = 7080 s after `start`.
    const Date at = f.start + 7200 - 120;

    // The helper refuses: the date is set and announced at once, then cleared and announced again
    // when the refusal arrives.
    f.helper->answer = false;
    wake.update(true, {waiting(AgentKind::claude, f.start, 7200)}, f.start);
    EXPECT_EQ(changes.count(), 1) << "set before the answer";
    f.queue->runPending();
    EXPECT_EQ(wake.scheduledAt(), std::nullopt);
    EXPECT_EQ(changes.count(), 2) << "cleared by the refusal";
    EXPECT_TRUE(accepted.empty());

    f.helper->answer = true;
    // The second update comes retryInterval after the first, and the wake is asked for again. This
    // time the helper accepts, and onScheduled hears the date once.
    wake.update(true, {waiting(AgentKind::claude, f.start, 7200)}, f.start + UsageLimitWake::retryInterval);
    f.queue->runPending();
    EXPECT_EQ(accepted, std::vector<Date>{at});
    EXPECT_EQ(wake.scheduledAt(), at);

    // Disarming clears the date and cancels with the helper. The four changes are set, cleared by
    // the refusal, set again, and cleared here; the accepted answer adds none.
    wake.update(false, {}, f.start + 120);
    EXPECT_EQ(wake.scheduledAt(), std::nullopt);
    EXPECT_EQ(f.journal->count("helper.cancelScheduledWake"), 1);
    EXPECT_EQ(changes.count(), 4);
}

TEST(UsageLimitWake, AnAnswerArrivingAfterTheWakeIsGoneIsIgnored) {
    Fixture f;
    bool heard = false;
    {
        UsageLimitWake wake(f.helper);
        wake.onScheduled = [&](Date) { heard = true; };
        wake.update(true, {waiting(AgentKind::claude, f.start, 7200)}, f.start);
    }
    f.queue->runPending();
    // The helper did get the request, but the late answer must not reach the destroyed wake's
    // onScheduled.
    EXPECT_EQ(f.helper->wakes.size(), 1u);
    EXPECT_FALSE(heard);
}
