/*
 * Checks that HelperService answers each operation through its callback, using a LidModeController
 * over a FakePowerControl with a fixed clock. The members are declared in dependency order, since
 * the controller refers to power and the service to the controller, and SetUp starts the
 * controller before any call. Answers are collected and compared after the calls return.
 */
#include "helper-daemon/HelperService.h"
#include "platform/power/FakePowerControl.h"

#include <gtest/gtest.h>
#include <limits>

using namespace pelimor;
using namespace pelimor::helper;

namespace {

class HelperServiceTest : public ::testing::Test {
protected:
    void SetUp() override { controller.start(); }

    platform::FakePowerControl power;
    // The clock stays at 1,699,990,000 seconds since 1970; no timer is given.
    LidModeController controller{power, [] { return Date::fromSince1970(1'699'990'000); }, nullptr};
    HelperService service{controller};
};

TEST_F(HelperServiceTest, StatusReportsTheVersionAndTheMode) {
    std::vector<std::pair<std::string, bool>> answers;
    service.status([&](std::string version, bool on) { answers.emplace_back(version, on); });
    service.setLidMode(true, [&](bool ok, std::optional<std::string> error) {
        EXPECT_TRUE(ok);
        EXPECT_EQ(error, std::nullopt);
    });
    service.status([&](std::string version, bool on) { answers.emplace_back(version, on); });
    // Mode off before setLidMode(true) and on after it, both with version 0.3.0.
    EXPECT_EQ(answers, (std::vector<std::pair<std::string, bool>>{{"0.3.0", false}, {"0.3.0", true}}));
}

TEST_F(HelperServiceTest, EveryOperationRepliesExactlyOnce) {
    int replies = 0;
    // A failed lock request with no error detail makes setLidMode answer false with a fixed
    // message.
    power.disableResult = {false, std::nullopt};
    service.setLidMode(true, [&](bool ok, std::optional<std::string> error) {
        ++replies;
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, "taking the lid-switch sleep lock failed");
    });
    service.heartbeat([&](bool) { ++replies; });
    service.sleepNow([&](bool) { ++replies; });
    // A NaN wake time is refused but still answered.
    service.scheduleWake(std::numeric_limits<double>::quiet_NaN(), [&](bool ok) {
        ++replies;
        EXPECT_FALSE(ok);
    });
    service.cancelScheduledWake([&](bool) { ++replies; });
    EXPECT_EQ(replies, 5);
}

TEST_F(HelperServiceTest, AWakeTimeIsSecondsSince1970) {
    bool answer = false;
    // The wake time is taken as seconds since 1970 and reaches both the fake's event list and the
    // controller unchanged.
    service.scheduleWake(1700000000.0, [&](bool ok) { answer = ok; });
    EXPECT_TRUE(answer);
    ASSERT_EQ(power.events.size(), 1u);
    EXPECT_EQ(power.events[0].time, 1700000000.0);
    EXPECT_EQ(controller.scheduledWake(), Date::fromSince1970(1700000000.0));
}

} // namespace
