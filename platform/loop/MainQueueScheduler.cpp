/*
 * Keeps timed work in one map ordered by monotonic due time, then scheduling order, under one
 * mutex; any thread adds, while the owner removes entries one at a time and runs each with the
 * lock released. Adding notifies the condition variable so a waiting waitAndRun works out its wake
 * time again.
 */
#include "platform/loop/MainQueueScheduler.h"

#include "platform/time/SystemClock.h"

#include <algorithm>
#include <chrono>

namespace pelimor::platform {

MainQueueScheduler::MainQueueScheduler() : MainQueueScheduler(wallClockNow, monotonicNow) {}

MainQueueScheduler::MainQueueScheduler(Clock wallClock, Clock monotonicClock)
    : wallClock_(std::move(wallClock)), monotonicClock_(std::move(monotonicClock)) {}

double MainQueueScheduler::now() const {
    return wallClock_();
}

void MainQueueScheduler::after(double seconds, std::function<void()> work) {
    // Negative delays count as zero, so after(-5, w) behaves like post(w).
    const double due = monotonicClock_() + std::max(seconds, 0.0);
    {
        std::lock_guard lock(mutex_);
        // The order number keeps equal due times in scheduling order and keeps their keys
        // distinct.
        pending_.emplace(Key{due, nextOrder_++}, std::move(work));
    }
    changed_.notify_all();
}

void MainQueueScheduler::post(std::function<void()> work) {
    after(0, std::move(work));
}

std::size_t MainQueueScheduler::runDue() {
    std::size_t ran = 0;
    // Time and order are fixed before running: if nextOrder_ is 7 here, only tasks 0 to 6 may run,
    // and anything work schedules now waits for the next call.
    const double limit = monotonicClock_();
    std::uint64_t orderLimit;
    {
        std::lock_guard lock(mutex_);
        orderLimit = nextOrder_;
    }
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            const auto first = pending_.begin();
            if (first == pending_.end() || first->first.first > limit || first->first.second >= orderLimit) {
                break;
            }
            work = std::move(first->second);
            pending_.erase(first);
        }
        // Outside the lock, so that the work may schedule more.
        if (work) {
            work();
        }
        ++ran;
    }
    return ran;
}

std::optional<double> MainQueueScheduler::secondsUntilNext() const {
    std::lock_guard lock(mutex_);
    if (pending_.empty()) {
        return std::nullopt;
    }
    return std::max(pending_.begin()->first.first - monotonicClock_(), 0.0);
}

std::size_t MainQueueScheduler::waitAndRun(double maxSeconds) {
    using std::chrono::steady_clock;
    const auto inSeconds = [](double seconds) {
        return std::chrono::duration_cast<steady_clock::duration>(std::chrono::duration<double>(seconds));
    };
    const steady_clock::time_point deadline =
        steady_clock::now() + inSeconds(std::clamp(maxSeconds, 0.0, 86400.0));
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            steady_clock::time_point wakeAt = deadline;
            if (!pending_.empty()) {
                const double wait = pending_.begin()->first.first - monotonicClock_();
                // Something is already due, so nothing is waited for.
                if (wait <= 0) {
                    break;
                }
                wakeAt = std::min(wakeAt, steady_clock::now() + inSeconds(std::min(wait, 86400.0)));
            }
            if (steady_clock::now() >= deadline) {
                break;
            }
            // Returns on a notify, at wakeAt, or spuriously; each way the loop checks again.
            changed_.wait_until(lock, wakeAt);
        }
    }
    // Called after the lock is released, since runDue takes the mutex itself; it returns 0 when
    // the wait ended with nothing due.
    return runDue();
}

} // namespace pelimor::platform
