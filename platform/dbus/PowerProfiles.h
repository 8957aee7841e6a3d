#pragma once
// power-profiles-daemon's active profile on the system bus. The daemon answers under its current
// name and, in older releases, only under the original one; both are asked, newest first.

#include "platform/dbus/BusConnection.h"

#include <optional>
#include <string>

namespace pelimor::platform {

/// "power-saver", "balanced", "performance"; none when the daemon is not running.
std::optional<std::string> powerProfilesActiveProfile(BusConnection &bus);

} // namespace pelimor::platform
