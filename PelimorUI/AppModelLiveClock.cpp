// The controller's own time for the views that count how long ago something happened: the agent rows'
// activity is dated on that clock, also in a staged preview, whose frozen clock shows a fixed time of
// day and would make the ages depend on the hour the images are drawn at.

#include "PelimorUI/AppModel.h"

namespace pelimor {

Date AppModel::liveNow() const {
    return now();
}

} // namespace pelimor
