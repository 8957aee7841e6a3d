#pragma once
// The main queue of a test: posted work goes to Qt's event loop, as in the application; delays and
// repeating timers wait on a fake clock and run, through the event loop, only when the test moves
// that clock past them. Nothing sleeps.

#include "PelimorApp/MainQueue.h"
#include "tests/app/support/FakeClock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace pelimor::testing {

class FakeMainQueue final : public MainQueue {
public:
    struct TimerRecord {
        TimeInterval interval;
        TimeInterval tolerance;
    };

    explicit FakeMainQueue(std::shared_ptr<FakeClock> clock) : clock_(std::move(clock)) {}

    void post(std::function<void()> work) override;
    void after(TimeInterval seconds, std::function<void()> work) override;
    std::unique_ptr<Timer> repeating(TimeInterval interval, TimeInterval tolerance,
                                     std::function<void()> work) override;

    /// Moves the clock forward by `seconds`, running every delay and timer firing on the way at its
    /// own time (the clock shows that time while it runs), and the work they post. A firing that
    /// falls due exactly at the end runs too.
    void advance(TimeInterval seconds);
    /// Runs the posted work and the delays already due, without moving the clock.
    void runPending();

    /// Every repeating timer made so far, stopped or not.
    const std::vector<TimerRecord> &timers() const { return timers_; }
    /// Delays and running timers still waiting.
    std::size_t waiting() const;

private:
    void drainEvents();

    struct Item {
        double due; // monotonic
        std::uint64_t order;
        std::function<void()> work;
        TimeInterval repeat; // 0 for a delay
        std::shared_ptr<bool> alive;
    };

    std::shared_ptr<FakeClock> clock_;
    std::vector<Item> items_;
    std::uint64_t nextOrder_ = 0;
    std::vector<TimerRecord> timers_;
    /// Work posted and not yet run; shared with the posted work itself, which may outlive the queue.
    std::shared_ptr<std::atomic<int>> inFlight_ = std::make_shared<std::atomic<int>>(0);
};

} // namespace pelimor::testing
