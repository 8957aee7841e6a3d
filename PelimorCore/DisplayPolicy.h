#pragma once
// The two pure rules of what the displays do around a lid change.

#include "PelimorCore/util/Date.h"

namespace pelimor::DisplayPolicy {

/// Whether to turn the built-in screen off right now: only on the closing edge of the lid
/// (`wasClosed` false, `isClosed` true), with lid-closed mode active, the setting on and no
/// external display connected, which would otherwise be the screen in use.
bool screenOffOnLidClose(bool wasClosed, bool isClosed, bool lidModeActive, bool enabled,
                         bool externalDisplay);

/// Whether the external displays may still be turned off after the lid closed: everything on and
/// no keyboard or pointer input since the lid closed (with one second of slack). Input after the
/// lid closed means somebody uses the external display, which is then left on.
bool externalOffAfterLidClose(bool enabled, bool keepingAwake, bool lidClosed, bool externalDisplay,
                              TimeInterval secondsSinceClose, TimeInterval secondsSinceInput);

} // namespace pelimor::DisplayPolicy
