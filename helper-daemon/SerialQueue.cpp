/*
 * The queue is one worker thread draining a mutex-guarded deque; the timer is a thread sleeping on
 * the steady clock until its next deadline or until it is told to stop.
 */
#include "helper-daemon/SerialQueue.h"

#include <chrono>

namespace pelimor::helper {

// thread_ is the last field, so the mutex, condition and deque exist before the thread runs.
SerialQueue::SerialQueue() : thread_([this] { run(); }) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void SerialQueue::async(std::function<void()> work) {
    {
        std::lock_guard guard(mutex_);
        work_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void SerialQueue::run() {
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock guard(mutex_);
            wake_.wait(guard, [this] { return stopping_ || !work_.empty(); });
            // The wait ends only on work or stop, so an empty queue here means stopping was set;
            // queued work still runs first.
            if (work_.empty()) {
                return;
            }
            next = std::move(work_.front());
            work_.pop_front();
        }
        // Runs outside the lock, so work can queue more work without a deadlock.
        next();
    }
}

ThreadRepeatingTimer::~ThreadRepeatingTimer() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    stop_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ThreadRepeatingTimer::start(double period, std::function<void()> fire) {
    thread_ = std::thread([this, period, fire = std::move(fire)] {
        const auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(period));
        auto deadline = std::chrono::steady_clock::now() + step;
        std::unique_lock guard(mutex_);
        for (;;) {
            if (stop_.wait_until(guard, deadline, [this] { return stopping_; })) {
                return;
            }
            // Unlocked while firing, so the destructor can set stopping_ in the meantime.
            guard.unlock();
            fire();
            guard.lock();
            // A fixed beat, not "period after the last run": a slow run does not push the next one back.
            deadline += step;
        }
    });
}

} // namespace pelimor::helper
