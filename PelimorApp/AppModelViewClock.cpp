// What the views need of the controller's time: the clock they show (frozen in a staged preview),
// the calendar clock times are read in, and the queue their ticks run on, so that under test the
// views move only with the test's clock.

#include "PelimorApp/AppModel.h"

namespace pelimor {

Date AppModel::viewNow() const {
    return preview_ ? preview_->clock : now();
}

std::optional<Date> AppModel::previewClock() const {
    return preview_ ? std::optional<Date>(preview_->clock) : std::nullopt;
}

std::optional<WeekStats> AppModel::stagedWeekStats() const {
    return preview_ ? preview_->weekStats : std::nullopt;
}

Calendar AppModel::calendar() const {
    return services_.calendar ? services_.calendar() : Calendar::current();
}

MainQueue &AppModel::queue() const {
    return *services_.queue;
}

} // namespace pelimor
