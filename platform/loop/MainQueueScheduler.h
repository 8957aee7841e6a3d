#pragma once
// The owner's loop for delayed work: a queue of timed tasks that one thread (the owner) runs,
// and into which any thread may post. The process runner posts its completions here, and the
// display sleeper's waits are delays here, so all their state stays on the owner's thread.
//
// The owner drives it: `waitAndRun` in a plain loop, or `runDue` and `secondsUntilNext` from a
// GUI event loop's timer. Due times are on the monotonic clock, so a change of the wall clock
// neither fires delays early nor holds them back; `now` is the wall clock, as dates are.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace pelimor::platform {

class MainQueueScheduler {
public:
    using Clock = std::function<double()>;

    /// The clocks are parameters so tests can drive time by hand.
    MainQueueScheduler();
    MainQueueScheduler(Clock wallClock, Clock monotonicClock);
    MainQueueScheduler(const MainQueueScheduler &) = delete;
    MainQueueScheduler &operator=(const MainQueueScheduler &) = delete;

    /// Seconds since 1970.
    double now() const;

    /// Runs `work` once, `seconds` from now (at once when zero or less), on the owner's thread.
    /// Any thread may call this.
    void after(double seconds, std::function<void()> work);

    /// Runs `work` on the owner's thread as soon as it looks. Any thread may call this.
    void post(std::function<void()> work);

    /// Runs all work due now, earliest first and in the order scheduled among equals.
    /// Work scheduled while this runs waits for the next call, so a task that reschedules itself
    /// cannot keep the owner here. Returns how many ran.
    std::size_t runDue();

    /// Seconds until the next task is due (zero when some is due); none when nothing waits.
    std::optional<double> secondsUntilNext() const;

    /// Waits up to `maxSeconds` for work to fall due or to be posted, then runs what is due.
    /// Returns how many ran.
    std::size_t waitAndRun(double maxSeconds);

private:
    using Key = std::pair<double, std::uint64_t>; // due time, then order of scheduling

    Clock wallClock_;
    Clock monotonicClock_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<Key, std::function<void()>> pending_;
    std::uint64_t nextOrder_ = 0;
};

} // namespace pelimor::platform
