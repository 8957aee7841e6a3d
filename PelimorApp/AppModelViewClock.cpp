// What the views need of the controller's time: the clock they show (frozen in a staged preview),
// the calendar clock times are read in, and the queue their ticks run on, so that under test the
// views move only with the test's clock.

#include "PelimorApp/AppModel.h"

namespace pelimor {

Date AppModel::viewNow() const {
    return previewClock_.value_or(now());
}

Calendar AppModel::calendar() const {
    return services_.calendar ? services_.calendar() : Calendar::current();
}

MainQueue &AppModel::queue() const {
    return *services_.queue;
}

} // namespace pelimor
