/*
 * Both rules are stateless conjunctions of what the caller passes in, so they may be asked again
 * at any time with the same answer.
 */
#include "PelimorCore/DisplayPolicy.h"

namespace pelimor::DisplayPolicy {

bool screenOffOnLidClose(bool wasClosed, bool isClosed, bool lidModeActive, bool enabled,
                         bool externalDisplay) {
    return !wasClosed && isClosed && lidModeActive && enabled && !externalDisplay;
}

bool externalOffAfterLidClose(bool enabled, bool keepingAwake, bool lidClosed, bool externalDisplay,
                              TimeInterval secondsSinceClose, TimeInterval secondsSinceInput) {
    // With the lid closed 10 s ago, input 9.5 s ago gives 10 <= 10.5 and the displays go off;
    // input 7 s ago gives 10 <= 8, so they stay on.
    return enabled && keepingAwake && lidClosed && externalDisplay &&
           secondsSinceClose <= secondsSinceInput + 1;
}

} // namespace pelimor::DisplayPolicy
