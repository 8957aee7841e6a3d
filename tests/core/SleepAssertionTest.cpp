/*
 * Tests SleepAssertion against a fake PowerAssertions that records every create request and counts
 * how many held assertions are still alive. Each test drives acquire, release and isHeld, then
 * checks how many requests reached the system and how many held objects remain. The fake's grant
 * and honoured flags let a test make the system refuse a request, or drop one it already granted.
 */
#include "PelimorCore/SleepAssertion.h"

#include <gtest/gtest.h>

using namespace pelimor;

namespace {

struct FakeAssertions : platform::PowerAssertions {
    struct Held : platform::HeldAssertion {
        // Construction and destruction move the shared live counter, so live counts the held
        // objects not yet destroyed. honoured is a reference, so flipping the fake's flag changes
        // every outstanding held object at once.
        Held(int &live, const bool &honoured) : live(live), honoured(honoured) { ++live; }
        ~Held() override { --live; }
        bool isHonoured() const override { return honoured; }
        int &live;
        const bool &honoured;
    };

    bool grant = true;
    /// Whether the system still honours what it granted.
    bool honoured = true;
    std::vector<std::pair<std::string, std::string>> created;
    int live = 0;

    std::unique_ptr<platform::HeldAssertion> create(std::string_view type, std::string_view name) override {
        created.emplace_back(type, name);
        // A refusal is still recorded in created, so the tests count refused requests as well as
        // granted ones.
        return grant ? std::make_unique<Held>(live, honoured) : nullptr;
    }
};

TEST(SleepAssertionTest, AcquiringTwiceAsksOnceAndKeepsTheFirstName) {
    FakeAssertions system;
    SleepAssertion assertion(SleepAssertion::keepAwakeType, system);
    EXPECT_FALSE(assertion.isHeld());

    EXPECT_TRUE(assertion.acquire(SleepAssertion::keepAwakeReason));
    // While an assertion is held, acquire does not call create, so created stays at one entry and
    // keeps the first name.
    EXPECT_TRUE(assertion.acquire("another name"));
    EXPECT_TRUE(assertion.isHeld());
    ASSERT_EQ(system.created.size(), 1u);
    EXPECT_EQ(system.created[0].first, "PreventUserIdleSystemSleep");
    EXPECT_EQ(system.created[0].second, "Pelimor: keeping the computer awake");
    EXPECT_EQ(system.live, 1);
}

TEST(SleepAssertionTest, ReleasingTwiceReleasesOnceAndTheEndReleases) {
    FakeAssertions system;
    {
        SleepAssertion assertion(SleepAssertion::screenType, system);
        assertion.acquire(SleepAssertion::screenReason);
        assertion.release();
        EXPECT_FALSE(assertion.isHeld());
        EXPECT_EQ(system.live, 0);
        // A second release has nothing to let go, so live stays at 0 and does not go negative.
        assertion.release();
        EXPECT_EQ(system.live, 0);

        EXPECT_TRUE(assertion.acquire(SleepAssertion::screenReason));
        // After a release, acquiring asks the system again, which makes two requests in all.
        EXPECT_EQ(system.created.size(), 2u);
        EXPECT_EQ(system.created[1].first, "PreventUserIdleDisplaySleep");
    }
    EXPECT_EQ(system.live, 0) << "destruction releases a held assertion";
}

TEST(SleepAssertionTest, ARefusalLeavesItUnheldAndTheNextAcquireAsksAgain) {
    FakeAssertions system;
    system.grant = false;
    SleepAssertion assertion(SleepAssertion::keepAwakeType, system);
    EXPECT_FALSE(assertion.acquire(SleepAssertion::keepAwakeReason));
    EXPECT_FALSE(assertion.isHeld());

    system.grant = true;
    EXPECT_TRUE(assertion.acquire(SleepAssertion::keepAwakeReason));
    // The refused request counts too, so this grant is the second entry in created.
    EXPECT_EQ(system.created.size(), 2u);
}

TEST(SleepAssertionTest, OneTheSystemDroppedIsNotHeldAndIsAskedForAfresh) {
    FakeAssertions system;
    SleepAssertion assertion(SleepAssertion::keepAwakeType, system);
    ASSERT_TRUE(assertion.acquire(SleepAssertion::keepAwakeReason));

    system.honoured = false;
    // isHeld asks the held object whether it is still honoured, so it turns false while the object
    // still exists.
    EXPECT_FALSE(assertion.isHeld());
    system.grant = false;
    EXPECT_FALSE(assertion.acquire(SleepAssertion::keepAwakeReason));
    // acquire lets go of the dropped assertion before asking again, so live falls to 0 even though
    // the new request is refused.
    EXPECT_EQ(system.live, 0) << "the dropped one is let go";

    system.grant = true;
    system.honoured = true;
    EXPECT_TRUE(assertion.acquire(SleepAssertion::keepAwakeReason));
    // Three requests in all: the first grant, the refusal and this grant.
    EXPECT_EQ(system.created.size(), 3u);
    EXPECT_EQ(system.live, 1);
}

} // namespace
