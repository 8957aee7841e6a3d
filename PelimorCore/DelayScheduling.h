#pragma once
// The clock and delayed work of the owner's loop. The display sleeper waits only through this, so
// tests advance time by hand instead of sleeping.

#include "PelimorCore/util/Date.h"

#include <functional>
#include <utility>

namespace pelimor {

class DelayScheduling {
public:
    virtual ~DelayScheduling() = default;

    /// The current time.
    virtual Date now() const = 0;

    /// Runs `work` once, `seconds` from now, on the owner's loop; never from inside this call.
    virtual void after(TimeInterval seconds, std::function<void()> work) = 0;
};

/// Lends the interface to any scheduler whose `now()` gives seconds since 1970 and whose
/// `after(seconds, work)` matches, so that the platform layer's scheduler needs no core header.
template <typename Scheduler> class DelaySchedulerAdapter final : public DelayScheduling {
public:
    explicit DelaySchedulerAdapter(Scheduler &scheduler) : scheduler_(scheduler) {}

    Date now() const override { return Date{scheduler_.now()}; }
    void after(TimeInterval seconds, std::function<void()> work) override {
        scheduler_.after(seconds, std::move(work));
    }

private:
    Scheduler &scheduler_;
};

} // namespace pelimor
