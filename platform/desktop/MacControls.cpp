/*
 * Answers the same questions as SystemDisplayAndInputState, in the same way: the display answers
 * come from DRM connectors under drmRoot_, and the idle time comes from idle_.
 */
#include "platform/desktop/MacControls.h"

#include "platform/display/ExternalDisplays.h"

#include <utility>

namespace pelimor::platform {

SystemMacControls::SystemMacControls(std::filesystem::path drmRoot) : drmRoot_(std::move(drmRoot)) {}

bool SystemMacControls::externalDisplayConnected() {
    return platform::externalDisplayConnected(drmRoot_);
}

std::optional<bool> SystemMacControls::externalDisplaysAsleep() {
    return platform::externalDisplaysAsleep(drmRoot_);
}

double SystemMacControls::secondsSinceInput() {
    return idle_.secondsSinceInput();
}

} // namespace pelimor::platform
