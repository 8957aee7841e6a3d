/*
 * Answers the display questions from the DRM connectors under the stored root, and input idleness
 * from an InputIdleTime member.
 */
#include "platform/desktop/DisplayAndInputState.h"

#include "platform/display/ExternalDisplays.h"

#include <utility>

namespace pelimor::platform {

// The root can be pointed at another tree, for example a test's.
SystemDisplayAndInputState::SystemDisplayAndInputState(std::filesystem::path drmRoot)
    : drmRoot_(std::move(drmRoot)) {}

bool SystemDisplayAndInputState::externalDisplayConnected() {
    return platform::externalDisplayConnected(drmRoot_);
}

std::optional<bool> SystemDisplayAndInputState::externalDisplaysAsleep() {
    return platform::externalDisplaysAsleep(drmRoot_);
}

double SystemDisplayAndInputState::secondsSinceInput() {
    return idle_.secondsSinceInput();
}

} // namespace pelimor::platform
