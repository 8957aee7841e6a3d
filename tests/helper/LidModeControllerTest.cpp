/*
 * Tests LidModeController's lease, heartbeats, switching and wake scheduling against a
 * FakePowerControl, a watchdog timer fired by hand and a clock the test moves by assigning `now`.
 * SetUp turns on system log capture and calls restart, which builds a fresh started controller and
 * clears the requests start made, so requests() shows only what each test caused. tick fires one
 * watchdog beat at the current `now`. Log text is compared exactly against the capture.
 */
#include "helper-daemon/LidModeController.h"
#include "platform/log/SystemLog.h"
#include "platform/power/FakePowerControl.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace pelimor;
using namespace pelimor::helper;
using pelimor::platform::FakePowerControl;
using pelimor::platform::ScheduledPowerEvent;

namespace {

using Requests = std::vector<std::string>;

// Owner under which the controller's wake events are listed; events with any other owner must
// survive every test.
const std::string ours(HelperConfig::wakeEventID);

/// The watchdog's timer, fired by hand.
class ManualTimer final : public RepeatingTimer {
public:
    // Only records the period and callback; nothing fires until tick calls it.
    void start(double period, std::function<void()> fire) override {
        startedPeriod = period;
        this->fire = std::move(fire);
    }
    double startedPeriod = 0;
    std::function<void()> fire;
};

class LidModeControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setSystemLogCapture(true);
        // Cleared here so a test sees only its own log lines.
        platform::clearCapturedSystemLog();
        restart();
    }
    void TearDown() override {
        controller.reset();
        platform::setSystemLogCapture(false);
    }

    /// A new controller on the same fake system, started, with the start's requests forgotten.
    void restart() {
        // The old controller goes before the new one is built, and the raw pointer stays valid
        // because the controller owns the timer.
        controller.reset();
        auto owned = std::make_unique<ManualTimer>();
        timer = owned.get();
        controller = std::make_unique<LidModeController>(
            power, [this] { return now; }, std::move(owned));
        controller->start();
        power.clearRequests();
    }

    /// One watchdog beat at `now`; returns once it has run.
    void tick() {
        // Fails the test if start never handed the timer a callback.
        ASSERT_TRUE(timer->fire);
        timer->fire();
        controller->isEnabled(); // queued behind the beat
    }

    FakePowerControl power;
    Date now = Date::fromSince1970(1'699'990'000);
    ManualTimer *timer = nullptr;
    std::unique_ptr<LidModeController> controller;
};

TEST_F(LidModeControllerTest, StartRestoresSleepAndCancelsOnlyOurWakeEvents) {
    // Built without restart so the events can be in place before start runs, and with the requests
    // cleared before start so its own are visible.
    controller.reset();
    power.events = {{ours, 1'700'000'000, "wake"}, {"org.example.alarm", 1'700'000'000, "wake"}};
    auto owned = std::make_unique<ManualTimer>();
    ManualTimer *fresh = owned.get();
    controller = std::make_unique<LidModeController>(
        power, [this] { return now; }, std::move(owned));
    power.clearRequests();

    controller->start();
    // Start requests only enableSleep, removes only our wake event, and sets the watchdog to beat
    // every 5 seconds.
    EXPECT_EQ(power.requests(), Requests{"enableSleep"});
    EXPECT_EQ(power.events, (std::vector<ScheduledPowerEvent>{{"org.example.alarm", 1'700'000'000, "wake"}}));
    EXPECT_EQ(fresh->startedPeriod, 5);
    EXPECT_FALSE(controller->isEnabled());
}

TEST_F(LidModeControllerTest, TheLeaseLapsesOnlyAfterMoreThanThirtySeconds) {
    struct Case {
        TimeInterval quiet;
        std::optional<bool> lidClosed;
        Requests requests;
        std::string log;
    };
    // Quiet for 29 or 30 seconds keeps the mode; 31 lapses it and restores sleep, and only with
    // the lid known to be closed is sleepNow requested too; 34.6 s is logged as 35s.
    const Case cases[] = {
        {29, true, {}, ""},
        {30, true, {}, ""},
        {31, false, {"enableSleep"}, "Pelimor helper: app quiet for 31s, restoring sleep\n"},
        {31, std::nullopt, {"enableSleep"}, "Pelimor helper: app quiet for 31s, restoring sleep\n"},
        {31, true, {"enableSleep", "sleepNow"}, "Pelimor helper: app quiet for 31s, restoring sleep\n"},
        {34.6, true, {"enableSleep", "sleepNow"}, "Pelimor helper: app quiet for 35s, restoring sleep\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.quiet) + " s");
        restart();
        platform::clearCapturedSystemLog();
        power.lid = c.lidClosed;
        const Date enabled = now;
        ASSERT_TRUE(controller->setEnabled(true).ok);
        power.clearRequests();

        now = enabled + c.quiet;
        tick();
        EXPECT_EQ(power.requests(), c.requests);
        EXPECT_EQ(platform::capturedSystemLog(), c.log);
        // The mode stays on exactly in the cases that made no request.
        EXPECT_EQ(controller->isEnabled(), c.requests.empty());
    }
}

TEST_F(LidModeControllerTest, HeartbeatsRenewTheLease) {
    ASSERT_TRUE(controller->setEnabled(true).ok);
    const Date enabled = now;
    // A heartbeat at 20 s renews the lease, so at 45 s only 25 s have passed, while at 51 s 31 s
    // have and the lease lapses.
    now = enabled + 20;
    EXPECT_TRUE(controller->heartbeat());
    now = enabled + 45;
    tick();
    EXPECT_TRUE(controller->isEnabled()) << "25 s after the heartbeat";
    now = enabled + 51;
    tick();
    EXPECT_FALSE(controller->isEnabled());
}

TEST_F(LidModeControllerTest, AHeartbeatWhileOffRunsNothingAndAnswersFalse) {
    EXPECT_FALSE(controller->heartbeat());
    EXPECT_TRUE(power.requests().empty());
}

// While the lock is listed a heartbeat requests nothing; once it is not, the heartbeat asks to
// disable sleep again.
TEST_F(LidModeControllerTest, AHeartbeatTakesTheLockAgainOnlyWhenItWasLost) {
    ASSERT_TRUE(controller->setEnabled(true).ok);
    power.clearRequests();
    EXPECT_TRUE(controller->heartbeat());
    EXPECT_TRUE(power.requests().empty());

    power.lockListed = false;
    EXPECT_TRUE(controller->heartbeat());
    EXPECT_EQ(power.requests(), Requests{"disableSleep"});

    power.clearRequests();
    power.lockListed = false;
    power.disableResult = {false, std::nullopt};
    // A failed retake still answers true because the mode stays on.
    EXPECT_TRUE(controller->heartbeat()) << "lid-closed mode is still wanted and still on";
}

TEST_F(LidModeControllerTest, ASecondSwitchOnKeepsTheFirstTime) {
    const Date first = now;
    ASSERT_TRUE(controller->setEnabled(true).ok);
    now = first + 10;
    // The second switch-on 10 s later requests the lock again but keeps the first enabledAt.
    EXPECT_EQ(controller->setEnabled(true), (LidModeReply{true, std::nullopt}));
    EXPECT_EQ(controller->enabledAt(), first);
    EXPECT_EQ(power.requests(), (Requests{"disableSleep", "disableSleep"}));
}

TEST_F(LidModeControllerTest, AFailedSwitchOnLeavesTheModeAsItWasButRenewsTheLease) {
    power.disableResult = {false, std::nullopt};
    EXPECT_EQ(controller->setEnabled(true), (LidModeReply{false, "taking the lid-switch sleep lock failed"}));
    EXPECT_FALSE(controller->isEnabled());
    // This refusal carries no error detail and leaves nothing in the log.
    EXPECT_EQ(platform::capturedSystemLog(), "") << "a refusal is not logged";

    power.disableResult = {true, std::nullopt};
    const Date enabled = now;
    ASSERT_TRUE(controller->setEnabled(true).ok);
    now = enabled + 25;
    power.disableResult = {false, "org.freedesktop.DBus.Error.ServiceUnknown: no logind"};
    // A failure while on keeps enabledAt and logs the system's error text after the fixed message.
    EXPECT_EQ(controller->setEnabled(true), (LidModeReply{false, "taking the lid-switch sleep lock failed"}));
    EXPECT_EQ(controller->enabledAt(), enabled);
    EXPECT_EQ(platform::capturedSystemLog(), "Pelimor helper: taking the lid-switch sleep lock failed: "
                                             "org.freedesktop.DBus.Error.ServiceUnknown: no "
                                             "logind\n");
    // 50 s after the first switch-on but 25 s after the failed request, the lease still holds.
    now = enabled + 50;
    tick();
    EXPECT_TRUE(controller->isEnabled()) << "the failed request renewed the lease";
}

TEST_F(LidModeControllerTest, SwitchingOffCountsEvenWhenTheSystemRefuses) {
    ASSERT_TRUE(controller->setEnabled(true).ok);
    power.enableResult = {false, std::nullopt};
    // The reply reports the failure, yet the mode is off anyway.
    EXPECT_EQ(controller->setEnabled(false),
              (LidModeReply{false, "releasing the lid-switch sleep lock failed"}));
    EXPECT_FALSE(controller->isEnabled());
    power.clearRequests();
    now = now + 60;
    tick();
    // The mode is already off, so the watchdog has nothing to release.
    EXPECT_TRUE(power.requests().empty()) << "the watchdog does not retry";
}

TEST_F(LidModeControllerTest, AfterALapseOnlyASwitchOnBringsTheModeBack) {
    ASSERT_TRUE(controller->setEnabled(true).ok);
    // 31 s without a heartbeat lapses the lease on the next beat.
    now = now + 31;
    tick();
    ASSERT_FALSE(controller->isEnabled());
    for (int beat = 0; beat < 3; ++beat) {
        now = now + 5;
        tick();
        EXPECT_FALSE(controller->heartbeat());
    }
    // Only the first switch-on and the lapse made requests; heartbeats after the lapse made none.
    EXPECT_EQ(power.requests(), (Requests{"disableSleep", "enableSleep"}));
    EXPECT_EQ(controller->setEnabled(true), (LidModeReply{true, std::nullopt}));
    EXPECT_TRUE(controller->heartbeat());
}

TEST_F(LidModeControllerTest, SleepNowAnswersTheSystemsResultWhateverTheMode) {
    // The fake's default sleep result succeeds; each call reaches the system whether or not the
    // mode is on.
    EXPECT_TRUE(controller->sleepNow());
    power.sleepResult = {false, std::nullopt};
    EXPECT_FALSE(controller->sleepNow());
    EXPECT_EQ(power.requests(), (Requests{"sleepNow", "sleepNow"}));
}

TEST_F(LidModeControllerTest, SchedulingKeepsOneWakeEventOfOursAndLeavesOthersAlone) {
    const ScheduledPowerEvent others{"org.example.alarm", 1'700'000'000, "wake"};
    power.events = {others};
    ASSERT_TRUE(controller->scheduleWake(Date::fromSince1970(1'700'000'000)));
    // The second schedule replaces our first event rather than adding one beside it.
    ASSERT_TRUE(controller->scheduleWake(Date::fromSince1970(1'700'000'600)));
    EXPECT_EQ(power.events, (std::vector<ScheduledPowerEvent>{others, {ours, 1'700'000'600, "wake"}}));
    EXPECT_EQ(controller->scheduledWake(), Date::fromSince1970(1'700'000'600));

    EXPECT_TRUE(controller->cancelWake());
    EXPECT_EQ(power.events, std::vector<ScheduledPowerEvent>{others});
    EXPECT_EQ(controller->scheduledWake(), std::nullopt);
}

TEST_F(LidModeControllerTest, CancellingSkipsIncompleteEventsAndReportsFailures) {
    power.events = {
        {ours, std::nullopt, "wake"}, {ours, 1'700'000'000, std::nullopt}, {ours, 1'700'000'100, "wake"}};
    EXPECT_TRUE(controller->cancelWake());
    EXPECT_EQ(power.events.size(), 2u);

    power.events = {{ours, 1'700'000'000, "wake"}, {"org.example.alarm", 1'700'000'000, "wake"}};
    power.uncancellableOwners = {ours};
    // An uncancellable event of ours makes cancelWake answer false.
    EXPECT_FALSE(controller->cancelWake());

    power.listReadable = false;
    EXPECT_TRUE(controller->cancelWake()) << "no list: nothing to cancel";
}

TEST_F(LidModeControllerTest, AnUnusableWakeDateIsRefusedAndLeavesTheWakeAlreadySet) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const Date soon = now + 600;
    const ScheduledPowerEvent others{"org.example.alarm", 1'700'000'000, "wake"};
    power.events = {others};
    ASSERT_TRUE(controller->scheduleWake(soon));
    const std::vector<ScheduledPowerEvent> before = power.events;

    // NaN, both infinities, now itself, one second ago and 367 days ahead are each refused without
    // touching the events or the wake already set.
    const Date cases[] = {Date{nan}, Date{infinity}, Date{-infinity}, now, now - 1, now + 367 * 24 * 3600.0};
    for (const Date date : cases) {
        SCOPED_TRACE(date.secondsSince1970);
        EXPECT_FALSE(controller->scheduleWake(date));
        EXPECT_EQ(power.events, before);
        EXPECT_EQ(controller->scheduledWake(), soon);
    }
    // 365 days ahead is still accepted.
    EXPECT_TRUE(controller->scheduleWake(now + 365 * 24 * 3600.0));
    EXPECT_EQ(power.events, (std::vector<ScheduledPowerEvent>{
                                others, {ours, now.secondsSince1970 + 365 * 24 * 3600.0, "wake"}}));
}

TEST_F(LidModeControllerTest, AFailedScheduleLeavesNoWakeOfOurs) {
    ASSERT_TRUE(controller->scheduleWake(now + 600));
    power.scheduleSucceeds = false;
    // After a failed schedule neither the old nor the new wake of ours remains, and the controller
    // reports none.
    EXPECT_FALSE(controller->scheduleWake(now + 1200));
    EXPECT_TRUE(power.events.empty());
    EXPECT_EQ(controller->scheduledWake(), std::nullopt);
}

} // namespace
