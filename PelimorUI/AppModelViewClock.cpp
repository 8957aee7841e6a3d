// The time and calendar the views show dates in, so that a staged preview looks the same on every run
// and tests move the views' time with the controller's.
#include "PelimorUI/AppModel.h"

namespace pelimor {

Date AppModel::viewNow() const {
    return previewClock_ ? *previewClock_ : now();
}

Calendar AppModel::calendar() const {
    return services_.calendar ? services_.calendar() : Calendar::current();
}

} // namespace pelimor
