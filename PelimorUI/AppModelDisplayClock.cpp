// The clock the views read, so that a staged preview looks the same on every run and tests move the
// views' time with the controller's.

#include "PelimorUI/AppModel.h"

namespace pelimor {

Date AppModel::displayNow() const {
    return previewClock_ ? *previewClock_ : now();
}

} // namespace pelimor
