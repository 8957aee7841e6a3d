#include "PelimorApp/BackgroundWork.h"

#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

using namespace pelimor;
using pelimor::testing::eventually;
using namespace std::chrono_literals;

namespace {

/// Counts what the worker hands back, from whichever thread.
class CountingQueue final : public MainQueue {
public:
    void post(std::function<void()>) override { ++posted; }
    void after(TimeInterval, std::function<void()>) override {}
    std::unique_ptr<Timer> repeating(TimeInterval, TimeInterval, std::function<void()>) override {
        return nullptr;
    }
    std::atomic<int> posted = 0;
};

/// A job that runs until `release` is set, and what shows that it ran, ended and let go of what it
/// held.
struct HeldJob {
    std::shared_ptr<std::promise<void>> release = std::make_shared<std::promise<void>>();
    std::shared_ptr<std::atomic<bool>> started = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<int> held = std::make_shared<int>(0);

    BackgroundWork::Job job() {
        return [released = release->get_future().share(), started = started, ended = ended,
                held = held]() -> std::function<void()> {
            *started = true;
            released.wait();
            *ended = true;
            return [] {};
        };
    }
};

} // namespace

// A write is waited for at the end, so the program does not end in the middle of one; but one that
// never returns (a file system whose server went away) holds the end only for the patience given,
// and whatever it holds goes once it does return. A worker of reads is never waited for.
TEST(WorkerThread, TheEndWaitsForTheRunningJobOnlyWithinItsPatience) {
    struct Case {
        const char *name;
        WorkerThread::AtEnd atEnd;
        std::chrono::milliseconds patience;
        bool jobReturnsSoon;
        bool endWaitsForJob;
    };
    const Case cases[] = {
        {"a write that returns", WorkerThread::AtEnd::waitForJob, 60s, true, true},
        {"a write that never returns", WorkerThread::AtEnd::waitForJob, 50ms, false, false},
        {"a read", WorkerThread::AtEnd::leaveJob, 60s, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto queue = std::make_shared<CountingQueue>();
        HeldJob held;
        std::weak_ptr<int> captured = held.held;
        std::thread releaser;
        {
            WorkerThread worker(queue, c.atEnd, c.patience);
            worker.submit(held.job(), nullptr);
            held.held.reset();
            ASSERT_TRUE(eventually([&] { return held.started->load(); }));
            if (c.jobReturnsSoon) {
                releaser = std::thread([release = held.release] {
                    std::this_thread::sleep_for(20ms);
                    release->set_value();
                });
            }
        }
        EXPECT_EQ(held.ended->load(), c.endWaitsForJob);
        if (!c.jobReturnsSoon) {
            held.release->set_value();
        }
        if (releaser.joinable()) {
            releaser.join();
        }
        EXPECT_TRUE(eventually([&] { return captured.expired(); })) << "the job's captures were kept";
        EXPECT_EQ(queue->posted.load(), 0) << "an answer was handed back to an owner that is gone";
    }
}
