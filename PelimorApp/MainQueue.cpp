#include "PelimorApp/MainQueue.h"

#include "PelimorApp/Clock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelimor {

namespace {

int milliseconds(TimeInterval seconds) {
    if (!(seconds > 0)) {
        return 0;
    }
    const double ms = std::ceil(seconds * 1000.0);
    return ms >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(ms);
}

class QtTimer final : public MainQueue::Timer {
public:
    QtTimer(TimeInterval interval, TimeInterval tolerance, std::function<void()> work) {
        timer_.setInterval(std::max(1, milliseconds(interval)));
        // Qt has no tolerance in seconds: a coarse timer may fire up to 5 % of its interval away,
        // and a very coarse one rounds to whole seconds. Pick the loosest that stays within it.
        timer_.setTimerType(tolerance >= 1.0               ? Qt::VeryCoarseTimer
                            : tolerance >= interval * 0.05 ? Qt::CoarseTimer
                                                           : Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, std::move(work));
        timer_.start();
    }

private:
    QTimer timer_;
};

} // namespace

QtMainQueue::QtMainQueue() : context_(std::make_unique<QObject>()) {}

QtMainQueue::~QtMainQueue() = default;

void QtMainQueue::post(std::function<void()> work) {
    // The application object outlives every queue; posting to it is safe from any thread, where
    // the queue's own context might be going away.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

void QtMainQueue::after(TimeInterval seconds, std::function<void()> work) {
    QTimer::singleShot(milliseconds(seconds), context_.get(), std::move(work));
}

std::unique_ptr<MainQueue::Timer> QtMainQueue::repeating(TimeInterval interval, TimeInterval tolerance,
                                                         std::function<void()> work) {
    return std::make_unique<QtTimer>(interval, tolerance, std::move(work));
}

MainQueueDelays::MainQueueDelays(std::shared_ptr<MainQueue> queue, std::shared_ptr<Clock> clock)
    : queue_(std::move(queue)), clock_(std::move(clock)) {}

Date MainQueueDelays::now() const {
    return clock_->now();
}

void MainQueueDelays::after(TimeInterval seconds, std::function<void()> work) {
    queue_->after(seconds, std::move(work));
}

} // namespace pelimor
