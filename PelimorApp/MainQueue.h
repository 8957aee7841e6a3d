#pragma once
// Work for the main thread: posted at once, after a delay, or repeating. Every field of the
// controller lives on the main thread, so everything that arrives elsewhere (a helper's answer, a
// bus signal, a timer) comes back through here before it touches the controller.
//
// The application's queue is Qt's event loop; tests use a queue whose delays follow a clock they
// move by hand.

#include "PelimorCore/DelayScheduling.h"
#include "PelimorCore/util/Date.h"

#include <functional>
#include <memory>

class QObject;

namespace pelimor {

class Clock;

class MainQueue {
public:
    /// A repeating timer; destroying the handle stops it.
    class Timer {
    public:
        virtual ~Timer() = default;
    };

    virtual ~MainQueue() = default;

    /// Runs `work` on the main thread soon, never from inside this call. Any thread may call this.
    virtual void post(std::function<void()> work) = 0;
    /// Runs `work` once on the main thread `seconds` from now (soon when zero or less). Main thread.
    virtual void after(TimeInterval seconds, std::function<void()> work) = 0;
    /// Runs `work` on the main thread every `interval` seconds until the handle goes; the system may
    /// move a firing by up to `tolerance` to save wake-ups. Main thread.
    virtual std::unique_ptr<Timer> repeating(TimeInterval interval, TimeInterval tolerance,
                                             std::function<void()> work) = 0;
};

/// Qt's event loop. Needs the application object, and runs its work on the thread that made it.
class QtMainQueue final : public MainQueue {
public:
    QtMainQueue();
    ~QtMainQueue() override;

    void post(std::function<void()> work) override;
    void after(TimeInterval seconds, std::function<void()> work) override;
    std::unique_ptr<Timer> repeating(TimeInterval interval, TimeInterval tolerance,
                                     std::function<void()> work) override;

private:
    /// Delays die with the queue, so no delayed work outlives what it was scheduled on.
    std::unique_ptr<QObject> context_;
};

/// The display sleeper's waits as delays on the main queue, with the controller's clock.
class MainQueueDelays final : public DelayScheduling {
public:
    MainQueueDelays(std::shared_ptr<MainQueue> queue, std::shared_ptr<Clock> clock);

    Date now() const override;
    void after(TimeInterval seconds, std::function<void()> work) override;

private:
    std::shared_ptr<MainQueue> queue_;
    std::shared_ptr<Clock> clock_;
};

} // namespace pelimor
