#include "PelimorApp/LogindSleepWatch.h"

#include "platform/dbus/LogindSleepObserver.h"

#include <QSocketNotifier>

namespace pelimor {

namespace {

class LogindSleepWatch final : public Observation {
public:
    explicit LogindSleepWatch(std::unique_ptr<platform::LogindSleepObserver> observer)
        : observer_(std::move(observer)),
          notifier_(std::make_unique<QSocketNotifier>(observer_->fd(), QSocketNotifier::Read)) {
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
            if (observer_ && !observer_->process()) {
                // A bus that hung up stays readable for ever. Without the watcher the activity log
                // misses sleeps, nothing more; the lid and the timer still run their passes.
                notifier_->setEnabled(false);
                observer_.reset();
            }
        });
    }

private:
    std::unique_ptr<platform::LogindSleepObserver> observer_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace

SleepObserving logindSleepObserving(std::shared_ptr<MainQueue> queue) {
    return [queue](std::function<void()> willSleep,
                   std::function<void()> didWake) -> std::unique_ptr<Observation> {
        auto observer = platform::LogindSleepObserver::create(
            std::move(willSleep), std::move(didWake),
            [queue](std::function<void()> work) { queue->post(std::move(work)); });
        if (!observer) {
            return nullptr;
        }
        return std::make_unique<LogindSleepWatch>(std::move(observer));
    };
}

} // namespace pelimor
