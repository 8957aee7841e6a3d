// What the controller gives the lid and screen handling: the activity log, the published decision
// and a fresh lid reading for a display run that outlives its pass, and a pass on every lid change.

#include "PelimorApp/AppModel.h"
#include "PelimorCore/DisplayPolicy.h"

namespace pelimor {

LidAndScreen::Owner AppModel::lidOwner() {
    // The handling is a member: it never calls back into a controller that is gone.
    return LidAndScreen::Owner{
        .log = [this](ActivityEntry::Kind kind, std::string text,
                      Date at) { appendLog(ActivityEntry(at, kind, std::move(text), power_)); },
        .keepsAwake = [this] { return decision_.keepAwake; },
        .lidClosedNow = [this] { return powerMonitor_.snapshot().lidClosed; },
        .lidChanged = [this] { evaluate(); },
    };
}

} // namespace pelimor
