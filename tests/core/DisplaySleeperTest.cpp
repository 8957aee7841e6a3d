/*
 * Drives DisplaySleeper on a ManualScheduler and a ScriptedCommandRunner, so times are exact
 * seconds on a fake clock. A sleep or wake run issues its command, waits the verify interval and
 * reads the displays through the reader. It then either reports an Outcome to the completion or,
 * after the retry interval, issues the command again, until the next step would pass its limit.
 * The fixture records each read time and each outcome with its time. Cancel, a false
 * shouldContinue, a new run and requestSleep are each checked against a run in flight.
 */
#include "PelimorCore/DisplaySleeper.h"

#include "tests/support/DisplayFakes.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <ostream>

namespace pelimor {

// Lets googletest print an Outcome in a failed expectation. The names are indexed by the kind's
// underlying value, so their order must follow the kind's declaration.
void PrintTo(const DisplaySleeper::Outcome &outcome, std::ostream *out) {
    static const char *const names[] = {"asleep", "awake", "gaveUp", "noExternalDisplay", "stopped"};
    *out << names[static_cast<int>(outcome.kind)] << "(attempts: " << outcome.attempts << ", lastStatus: ";
    if (outcome.lastStatus) {
        *out << *outcome.lastStatus;
    } else {
        *out << "none";
    }
    *out << ")";
}

namespace {

using Outcome = DisplaySleeper::Outcome;
using testing::ManualScheduler;
using testing::ScriptedCommandRunner;

// Only the arguments tell the two commands apart, which is how the tests see which one ran.
const DisplaySleeper::Command sleepCommand{"/usr/bin/xset", {"dpms", "force", "off"}};
const DisplaySleeper::Command wakeCommand{"/usr/bin/xset", {"dpms", "force", "on"}};

class DisplaySleeperTest : public ::testing::Test {
protected:
    // The application's values: verify 2 s, retry 5 s, limit 60 s; wake verify 1 s, retry 2 s, limit 10 s.
    std::unique_ptr<DisplaySleeper> makeSleeper() {
        // Arguments in the order of the comment above: sleep verify, retry and limit, then wake
        // verify, retry and limit.
        return std::make_unique<DisplaySleeper>(
            runner, scheduler, 2, 5, 60, 1, 2, 10, [this] { return read(); }, sleepCommand, wakeCommand);
    }

    // Readings handed out one per check; the last one repeats.
    std::optional<bool> read() {
        // A reading of true means asleep, false awake, and nullopt no external display, as the
        // tests below expect.
        checkTimes.push_back(scheduler.elapsed());
        // readings must hold at least one value whenever a check runs.
        const std::optional<bool> reading = readings.front();
        if (readings.size() > 1) {
            readings.pop_front();
        }
        return reading;
    }

    // Each call gives a fresh completion writing to the same vectors, so the outcomes of
    // successive runs land in order.
    DisplaySleeper::Completion record() {
        return [this](Outcome outcome) {
            outcomes.push_back(outcome);
            outcomeTimes.push_back(scheduler.elapsed());
        };
    }

    ManualScheduler scheduler;
    // Declared after scheduler, which it is built from, so it is constructed second.
    ScriptedCommandRunner runner{scheduler};
    // By default the displays read as asleep at every check.
    std::deque<std::optional<bool>> readings{true};
    std::vector<TimeInterval> checkTimes;
    std::vector<Outcome> outcomes;
    std::vector<TimeInterval> outcomeTimes;
    // Declared last so that runner, scheduler and the vectors read touches already exist when
    // makeSleeper runs; being last, it is also destroyed first.
    std::unique_ptr<DisplaySleeper> sleeper = makeSleeper();
};

TEST_F(DisplaySleeperTest, SleepSeenTwiceEndsAfterOneCommand) {
    // Started at time 0; advancing 1000 s plays the whole run out on the fake clock.
    sleeper->sleepExternalDisplays(nullptr, record());
    scheduler.advance(1000);

    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(runner.calls[0].path, sleepCommand.path);
    EXPECT_EQ(runner.calls[0].arguments, sleepCommand.arguments);
    // Command at 0, first check at 2 after the verify interval, second at 7 after the retry
    // interval. Two asleep readings in a row finish the run with one attempt.
    EXPECT_EQ(checkTimes, (std::vector<TimeInterval>{2, 7}));
    EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::asleep(1)});
    EXPECT_EQ(outcomeTimes, std::vector<TimeInterval>{7});
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(DisplaySleeperTest, SleepThatLapsesMustBeSeenTwiceAgainAfterANewCommand) {
    readings = {true, false, true, true};
    sleeper->sleepExternalDisplays(nullptr, record());
    scheduler.advance(1000);

    // Asleep at 2, awake again at 7: the next command follows the retry interval, then two checks.
    EXPECT_EQ(runner.callTimes(), (std::vector<TimeInterval>{0, 12}));
    // The check at 7 reads awake, so the run waits 5 s and sends again at 12, then checks at 14
    // and 19. Both read asleep, so the outcome is asleep(2).
    EXPECT_EQ(checkTimes, (std::vector<TimeInterval>{2, 7, 14, 19}));
    EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::asleep(2)});
}

TEST_F(DisplaySleeperTest, DisplaysThatNeverSleepGiveUpAtTheCheckPastTheLimit) {
    struct Case {
        const char *name;
        std::optional<std::int32_t> lastStatus;
    };
    for (const Case &c : {Case{"failing command", 3}, Case{"command that cannot start", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        ManualScheduler scheduler;
        ScriptedCommandRunner runner{scheduler};
        // Earlier commands end differently from the last, so the outcome must carry the last one.
        runner.script = {0, 1, 0, 1, 0, 1, 0, 1};
        runner.status = c.lastStatus;
        std::vector<Outcome> outcomes;
        std::vector<TimeInterval> checks;
        DisplaySleeper sleeper(
            runner, scheduler, 2, 5, 60, 1, 2, 10,
            [&]() -> std::optional<bool> {
                checks.push_back(scheduler.elapsed());
                return false;
            },
            sleepCommand, wakeCommand);
        sleeper.sleepExternalDisplays(nullptr, [&](Outcome outcome) { outcomes.push_back(outcome); });
        scheduler.advance(1000);

        // With the displays never asleep, each attempt takes 2 s to check plus 5 s to retry, so a
        // command goes out every 7 s. After the check at 58, the next command at 63 would pass the
        // 60 s limit, so the run gives up after 9 attempts.
        EXPECT_EQ(runner.callTimes(), (std::vector<TimeInterval>{0, 7, 14, 21, 28, 35, 42, 49, 56}));
        EXPECT_EQ(checks.back(), 58);
        EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::gaveUp(9, c.lastStatus)});
    }
}

TEST_F(DisplaySleeperTest, WakeEndsAtTheFirstCheckThatSeesTheDisplaysAwake) {
    readings = {false};
    sleeper->wakeExternalDisplays(nullptr, record());
    scheduler.advance(1000);

    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(runner.calls[0].arguments, wakeCommand.arguments);
    EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::awake(1)});
    // The wake run checks after its 1 s verify interval, and one awake reading is enough, unlike
    // the two that sleep needs.
    EXPECT_EQ(outcomeTimes, std::vector<TimeInterval>{1});
}

TEST_F(DisplaySleeperTest, TheCommandsOwnTimeCountsTowardsTheLimit) {
    // Each wake command takes a second: checks at 2, 6 and 10; the one at 10 cannot retry within 10 s.
    runner.duration = 1;
    readings = {true};
    sleeper->wakeExternalDisplays(nullptr, record());
    scheduler.advance(1000);

    EXPECT_EQ(runner.callTimes(), (std::vector<TimeInterval>{0, 4, 8}));
    EXPECT_EQ(checkTimes, (std::vector<TimeInterval>{2, 6, 10}));
    EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::gaveUp(3, 0)});
}

TEST_F(DisplaySleeperTest, NoExternalDisplayEndsEitherRunAtItsFirstCheck) {
    readings = {std::nullopt};
    sleeper->sleepExternalDisplays(nullptr, record());
    scheduler.advance(1000);
    sleeper->wakeExternalDisplays(nullptr, record());
    scheduler.advance(1000);

    // Each run still issues its command before its first check. The wake run starts at 1000, so
    // its check falls at 1001.
    EXPECT_EQ(runner.calls.size(), 2u);
    EXPECT_EQ(outcomes, (std::vector<Outcome>{Outcome::noExternalDisplay(), Outcome::noExternalDisplay()}));
    EXPECT_EQ(outcomeTimes, (std::vector<TimeInterval>{2, 1001}));
}

TEST_F(DisplaySleeperTest, CancelOrShouldContinueTurningFalseStopsTheRunAtItsNextStep) {
    for (const bool useCancel : {true, false}) {
        SCOPED_TRACE(useCancel ? "cancel" : "shouldContinue");
        ManualScheduler scheduler;
        ScriptedCommandRunner runner{scheduler};
        bool wanted = true;
        std::vector<Outcome> outcomes;
        DisplaySleeper sleeper(
            runner, scheduler, 2, 5, 60, 1, 2, 10, [] { return std::optional<bool>(false); }, sleepCommand,
            wakeCommand);
        // shouldContinue reads wanted at each step.
        sleeper.sleepExternalDisplays([&] { return wanted; },
                                      [&](Outcome outcome) { outcomes.push_back(outcome); });
        scheduler.advance(1);
        if (useCancel) {
            sleeper.cancel();
        } else {
            wanted = false;
        }
        EXPECT_TRUE(outcomes.empty()); // not at once: at the next step
        // At 2 the run's check step sees the stop and reports stopped instead of reading.
        scheduler.advance(1);
        EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::stopped()});
        scheduler.advance(1000);
        EXPECT_EQ(outcomes.size(), 1u);
        // No command went out after the stop.
        EXPECT_EQ(runner.calls.size(), 1u);
    }
}

TEST_F(DisplaySleeperTest, ANewRunSupersedesTheOneInFlight) {
    readings = {false};
    sleeper->sleepExternalDisplays(nullptr, record());
    scheduler.advance(1);
    sleeper->wakeExternalDisplays(nullptr, record());
    scheduler.advance(1000);

    // The sleep run reports at its check at 2; the wake run, started at 1, checks at 2 as well.
    EXPECT_EQ(outcomes, (std::vector<Outcome>{Outcome::stopped(), Outcome::awake(1)}));
    EXPECT_EQ(outcomeTimes, (std::vector<TimeInterval>{2, 2}));
    EXPECT_EQ(checkTimes, std::vector<TimeInterval>{2}); // the stopped run reads nothing
}

TEST_F(DisplaySleeperTest, AnUnverifiedSleepLeavesTheVerifiedRunAlone) {
    sleeper->sleepExternalDisplays(nullptr, record());
    scheduler.advance(1);
    // requestSleep sends one more sleep command without taking over the run: the run still reports
    // a single attempt.
    sleeper->requestSleep();
    scheduler.advance(1000);

    ASSERT_EQ(runner.calls.size(), 2u);
    EXPECT_EQ(runner.calls[1].arguments, sleepCommand.arguments);
    EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::asleep(1)});
}

TEST_F(DisplaySleeperTest, ARunOutlivesItsSleeper) {
    sleeper->sleepExternalDisplays(nullptr, record());
    scheduler.advance(1);
    // Destroying the sleeper at 1 does not end the run; its scheduled steps still read and report
    // asleep(1).
    sleeper.reset();
    scheduler.advance(1000);

    EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::asleep(1)});
}

} // namespace
} // namespace pelimor
