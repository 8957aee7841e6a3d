#pragma once
// power-profiles-daemon's active profile on the system bus. The daemon answers under its current
// name and, in older releases, only under the original one; both are asked, newest first.

#include "platform/dbus/BusConnection.h"

#include <optional>
#include <string>

namespace pelimor::platform {

/// One name the daemon answers under; its object's interface is spelt like the name.
struct PowerProfilesService {
    const char *name;
    const char *path;
};

/// Newest first.
inline constexpr PowerProfilesService powerProfilesServices[] = {
    {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles"},
    {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles"},
};

struct ActiveProfile {
    /// "power-saver", "balanced", "performance"; none when the daemon did not answer.
    std::optional<std::string> profile;
    /// Nobody owns either name: the daemon is not running, rather than failing to answer.
    bool notRunning = false;
};

ActiveProfile powerProfilesActiveProfile(BusConnection &bus);

} // namespace pelimor::platform
