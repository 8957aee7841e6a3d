/*
 * Runs the test's main queue. post() sends work through Qt's event loop and counts it in inFlight_
 * until it runs; after() and repeating() only add Items keyed by a monotonic due time on the fake
 * clock. advance() alone fires Items: it picks the earliest one, moves the clock to its time,
 * posts its work and drains the loop before picking again. Timer handles share an alive flag with
 * their Items, so dropping a handle cancels its firings.
 */
#include "tests/app/support/FakeMainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>

namespace pelimor::testing {

namespace {

class FakeTimer final : public MainQueue::Timer {
public:
    explicit FakeTimer(std::shared_ptr<bool> alive) : alive_(std::move(alive)) {}
    // Marks the timer dead; advance() then drops its Item.
    ~FakeTimer() override { *alive_ = false; }

private:
    std::shared_ptr<bool> alive_;
};

} // namespace

void FakeMainQueue::post(std::function<void()> work) {
    // Counted before queuing, so drainEvents waits for it before the loop picks it up.
    ++*inFlight_;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [inFlight = inFlight_, work = std::move(work)] {
            --*inFlight;
            work();
        },
        Qt::QueuedConnection);
}

void FakeMainQueue::drainEvents() {
    // Posted work may post more: run the loop until everything posted here has run.
    for (int round = 0; round < 10000 && *inFlight_ > 0; ++round) {
        QCoreApplication::processEvents();
    }
}

void FakeMainQueue::after(TimeInterval seconds, std::function<void()> work) {
    // Negative delays clamp to zero, due now; nextOrder_ runs equal due times in scheduling order.
    items_.push_back({clock_->monotonic() + std::max(0.0, seconds), nextOrder_++, std::move(work), 0,
                      std::make_shared<bool>(true)});
}

std::unique_ptr<MainQueue::Timer> FakeMainQueue::repeating(TimeInterval interval, TimeInterval tolerance,
                                                           std::function<void()> work) {
    timers_.push_back({interval, tolerance});
    auto alive = std::make_shared<bool>(true);
    items_.push_back({clock_->monotonic() + interval, nextOrder_++, std::move(work), interval, alive});
    return std::make_unique<FakeTimer>(alive);
}

void FakeMainQueue::advance(TimeInterval seconds) {
    // End is fixed up front: a 2-second timer under advance(5) fires at 2 and 4.
    const double end = clock_->monotonic() + std::max(0.0, seconds);
    drainEvents();
    for (;;) {
        // Pruned each round, since work may drop handles.
        std::erase_if(items_, [](const Item &item) { return !*item.alive; });
        auto next = std::min_element(items_.begin(), items_.end(), [](const Item &a, const Item &b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == items_.end() || next->due > end) {
            break;
        }
        // Never moves the clock back; an overdue item runs at the current time.
        if (next->due > clock_->monotonic()) {
            clock_->advance(next->due - clock_->monotonic());
        }
        std::function<void()> work = next->work;
        if (next->repeat > 0) {
            next->due += next->repeat;
            // A fresh order puts it after items already due at the same time.
            next->order = nextOrder_++;
            // The handle may go while the work runs; only a live timer fires.
            work = [alive = next->alive, work = std::move(work)] {
                if (*alive) {
                    work();
                }
            };
        } else {
            items_.erase(next);
        }
        post(std::move(work));
        drainEvents();
    }
    // Finishes moving the clock to end even when nothing fell due.
    if (end > clock_->monotonic()) {
        clock_->advance(end - clock_->monotonic());
    }
    drainEvents();
}

void FakeMainQueue::runPending() {
    advance(0);
}

std::size_t FakeMainQueue::waiting() const {
    return static_cast<std::size_t>(
        std::count_if(items_.begin(), items_.end(), [](const Item &item) { return *item.alive; }));
}

} // namespace pelimor::testing
