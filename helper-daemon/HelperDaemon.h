#pragma once
// The helper daemon's program, apart from how it was built: main() fills in the settings that the
// build fixed and hands over here.

#include "helper-daemon/LidModeController.h"

#include <filesystem>
#include <optional>
#include <string>

namespace pelimor::helper {

struct HelperDaemonSettings {
    /// The team identifier the build carries; without one the helper serves nobody.
    std::optional<std::string> teamID;
    /// The application's installed executable, the only client served.
    std::filesystem::path clientExecutable;
    bool clientMustBeRootOwned = true;
    LidModeController::Timing timing;
};

/// Exit status of a helper that has no team identifier.
constexpr int refusedToServeStatus = 78;

/// Restores normal sleep and cancels the helper's own wake events, then serves the bus until it
/// goes away. Answers the process's exit status.
int runHelperDaemon(const HelperDaemonSettings &settings);

} // namespace pelimor::helper
