/*
 * Drives LidDisplayController through a DisplaySleeper whose commands go to a
 * ScriptedCommandRunner and whose timers run on a ManualScheduler. Each test moves time by hand,
 * then checks which commands ran, when they ran, and which events reached the callback. A close
 * waits out a 3-second delay before the sleep run starts. An opening either cancels that wait or,
 * once a run has started, stops the run and sends the wake command at once.
 */
#include "PelimorCore/LidDisplayController.h"

#include "tests/support/DisplayFakes.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace pelimor {

// gtest uses this overload to print Events in failure messages. The names array is indexed by the
// integer value of Outcome::Kind, so its order must follow that enum. Every event that is not
// slept prints as woke.
void PrintTo(const LidDisplayController::Event &event, std::ostream *out) {
    static const char *const names[] = {"asleep", "awake", "gaveUp", "noExternalDisplay", "stopped"};
    *out << (event.kind == LidDisplayController::Event::Kind::slept ? "slept(" : "woke(")
         << names[static_cast<int>(event.outcome.kind)] << ", attempts: " << event.outcome.attempts << ")";
}

namespace {

using Event = LidDisplayController::Event;
using Outcome = DisplaySleeper::Outcome;
using testing::ManualScheduler;
using testing::ScriptedCommandRunner;

const DisplaySleeper::Command sleepCommand{"/usr/bin/kscreen-doctor", {"--dpms", "off"}};
const DisplaySleeper::Command wakeCommand{"/usr/bin/kscreen-doctor", {"--dpms", "on"}};

class LidDisplayControllerTest : public ::testing::Test {
protected:
    // Keeps only each call's arguments, so tests can compare the sequence of commands without
    // their times.
    std::vector<std::vector<std::string>> commands() const {
        std::vector<std::vector<std::string>> list;
        for (const auto &call : runner.calls) {
            list.push_back(call.arguments);
        }
        return list;
    }

    ManualScheduler scheduler;
    ScriptedCommandRunner runner{scheduler};
    // Returned by the sleeper's probe. False means the displays never report sleep, so a sleep run
    // keeps going; true lets the first attempt end as asleep(1).
    std::optional<bool> externalAsleep = false;
    DisplaySleeper sleeper{runner,       scheduler,  2, 5, 60, 1, 2, 10, [this] { return externalAsleep; },
                           sleepCommand, wakeCommand};
    std::vector<Event> events;
    // Held in a unique_ptr so a test can destroy it mid-run. 3.0 is the close delay that every
    // timing in these tests counts from.
    std::unique_ptr<LidDisplayController> controller = std::make_unique<LidDisplayController>(
        sleeper, 3.0, [this](Event event) { events.push_back(event); });
};

TEST_F(LidDisplayControllerTest, ReopeningWithinTheDelayRunsNothing) {
    controller->lidClosed(true, [] { return true; });
    scheduler.advance(2.5);
    // At 2.5 s the 3 s delay has not ended, so reopening cancels it before any command runs.
    controller->lidOpened();
    scheduler.advance(1000);

    EXPECT_TRUE(runner.calls.empty());
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(controller->sleptByPelimor());
}

TEST_F(LidDisplayControllerTest, OpeningDuringASleepRunStopsItAndWakesAtOnce) {
    controller->lidClosed(true, [] { return true; });
    scheduler.advance(3);
    EXPECT_TRUE(controller->sleptByPelimor());
    EXPECT_EQ(runner.callTimes(), std::vector<TimeInterval>{3});

    // The displays never go to sleep, so the run is between its commands when the lid opens.
    scheduler.advance(10);
    controller->lidOpened();
    EXPECT_FALSE(controller->sleptByPelimor());
    // The three calls are the sleep command at 3, one more call during the next 10 s, and the wake
    // command sent by lidOpened itself at 13.
    ASSERT_EQ(runner.calls.size(), 3u);
    EXPECT_EQ(runner.calls.back().arguments, wakeCommand.arguments);
    EXPECT_EQ(runner.calls.back().at, 13);

    scheduler.advance(1000);
    // The wake is reported before the stopped sleep run, and no command follows the opening.
    EXPECT_EQ(events, (std::vector<Event>{Event::woke(Outcome::awake(1)), Event::slept(Outcome::stopped())}));
    EXPECT_EQ(runner.calls.size(), 3u);
}

TEST_F(LidDisplayControllerTest, ADisabledCloseCancelsTheRunInFlightAndNothingWakesLater) {
    externalAsleep = true;
    controller->lidClosed(true, [] { return true; });
    scheduler.advance(100);
    EXPECT_EQ(events, std::vector<Event>{Event::slept(Outcome::asleep(1))});

    controller->lidOpened(); // starts a wake run
    // A close passed false cancels the wake run that has just started, which is reported as
    // woke(stopped()), and it starts no sleep run.
    controller->lidClosed(false, [] { return true; });
    scheduler.advance(100);
    controller->lidOpened();
    scheduler.advance(100);

    EXPECT_EQ(events,
              (std::vector<Event>{Event::slept(Outcome::asleep(1)), Event::woke(Outcome::stopped())}));
    EXPECT_EQ(commands(),
              (std::vector<std::vector<std::string>>{sleepCommand.arguments, wakeCommand.arguments}));
    EXPECT_FALSE(controller->sleptByPelimor());
}

TEST_F(LidDisplayControllerTest, ASecondCloseVoidsTheFirstPendingStep) {
    externalAsleep = true;
    controller->lidClosed(true, [] { return true; });
    scheduler.advance(2);
    // The second close restarts the delay, so the single command runs at 2 + 3 = 5 rather than at
    // 3.
    controller->lidClosed(true, [] { return true; });
    scheduler.advance(1000);

    EXPECT_EQ(runner.callTimes(), std::vector<TimeInterval>{5});
    EXPECT_EQ(events, std::vector<Event>{Event::slept(Outcome::asleep(1))});
}

TEST_F(LidDisplayControllerTest, UnwantedAtTheEndOfTheDelayRunsNothingAndWakesNothing) {
    // The wanted check answers false when the delay ends, so no run starts and the later opening
    // has nothing to wake.
    controller->lidClosed(true, [] { return false; });
    scheduler.advance(100);
    EXPECT_FALSE(controller->sleptByPelimor());
    controller->lidOpened();
    scheduler.advance(100);

    EXPECT_TRUE(runner.calls.empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(LidDisplayControllerTest, UnwantedDuringTheRunStopsIt) {
    bool wanted = true;
    controller->lidClosed(true, [&] { return wanted; });
    scheduler.advance(4);
    // Turning unwanted after the run started at 3 s ends that run as stopped.
    wanted = false;
    scheduler.advance(1000);

    EXPECT_EQ(events, std::vector<Event>{Event::slept(Outcome::stopped())});
    // Started, so the next opening still wakes the displays.
    EXPECT_TRUE(controller->sleptByPelimor());
}

TEST_F(LidDisplayControllerTest, NothingHappensOnceTheControllerIsGone) {
    controller->lidClosed(true, [] { return true; });
    scheduler.advance(4);
    controller.reset();
    scheduler.advance(1000);

    EXPECT_EQ(runner.calls.size(), 1u);
    EXPECT_TRUE(events.empty());

    // A pending close step of a controller that is gone does nothing either.
    controller = std::make_unique<LidDisplayController>(sleeper, 3.0,
                                                        [this](Event event) { events.push_back(event); });
    controller->lidClosed(true, [] { return true; });
    // The controller is reset within the delay, so the count stays at the first controller's
    // single command.
    controller.reset();
    scheduler.advance(1000);
    EXPECT_EQ(runner.calls.size(), 1u);
}

} // namespace
} // namespace pelimor
