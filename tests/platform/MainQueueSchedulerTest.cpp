/*
 * Checks the scheduler with a wall clock fixed at one value and a monotonic clock the test
 * advances by hand, so due times are exact. runDue runs only work whose time has come, earliest
 * first and ties in the order scheduled. Work posted while a pass runs waits for the next pass. A
 * last test uses the real clocks to show that work posted from another thread runs on the thread
 * calling waitAndRun.
 */
#include "platform/loop/MainQueueScheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace pelimor::platform;

namespace {

class MainQueueSchedulerTest : public ::testing::Test {
protected:
    double monotonic = 100;
    MainQueueScheduler scheduler{[] { return 1'800'000'000.0; }, [this] { return monotonic; }};
    std::string ran;
};

TEST_F(MainQueueSchedulerTest, RunsWorkAtItsDueTimeEarliestFirstThenInOrderScheduled) {
    scheduler.after(5, [&] { ran += "c"; });
    scheduler.after(2, [&] { ran += "a"; });
    scheduler.after(2, [&] { ran += "b"; });
    scheduler.after(-1, [&] { ran += "0"; });
    EXPECT_EQ(scheduler.now(), 1'800'000'000.0);

    // At monotonic 100 only the work scheduled at -1 is due, and the next work is 2 seconds away,
    // at 102.
    EXPECT_EQ(scheduler.runDue(), 1u);
    EXPECT_EQ(scheduler.secondsUntilNext(), 2.0);
    monotonic += 1.9;
    EXPECT_EQ(scheduler.runDue(), 0u);
    monotonic += 0.1;
    // At 102 both 2-second items are due and run a then b, in the order they were scheduled.
    EXPECT_EQ(scheduler.runDue(), 2u);
    monotonic += 10;
    EXPECT_EQ(scheduler.runDue(), 1u);
    EXPECT_EQ(ran, "0abc");
    EXPECT_EQ(scheduler.secondsUntilNext(), std::nullopt);
}

TEST_F(MainQueueSchedulerTest, WorkScheduledWhileRunningWaitsForTheNextPass) {
    std::function<void()> again = [&] {
        ran += "x";
        scheduler.post(again);
    };
    scheduler.post(again);
    // Each pass runs one x, because the copy that reposts itself is held back until the next
    // runDue.
    EXPECT_EQ(scheduler.runDue(), 1u);
    EXPECT_EQ(scheduler.runDue(), 1u);
    EXPECT_EQ(ran, "xx");
}

TEST(MainQueueSchedulerRealClockTest, WorkPostedFromAnotherThreadWakesTheOwner) {
    MainQueueScheduler scheduler;
    std::thread::id ranOn;
    std::thread poster([&] { scheduler.post([&] { ranOn = std::this_thread::get_id(); }); });
    std::size_t ran = 0;
    // Polls with 0.1-second waits, stopping as soon as the posted work has run or after 100 waits.
    for (int i = 0; i < 100 && ran == 0; ++i) {
        ran = scheduler.waitAndRun(0.1);
    }
    poster.join();
    EXPECT_EQ(ran, 1u);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

} // namespace
