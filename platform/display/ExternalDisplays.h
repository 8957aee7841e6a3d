#pragma once
// The external displays as the kernel's DRM connectors report them:
// `<drmRoot>/card<N>-<connector>/status` ("connected"), `enabled` ("enabled" while the desktop drives
// the connector) and `dpms` ("On", "Standby", "Suspend", "Off"). Built-in panels (eDP, LVDS and DSI
// connectors) are not external and are left out.

#include <filesystem>
#include <optional>
#include <string_view>

namespace pelimor::platform {

/// True when every connected external display is asleep, false when one is on, none when no
/// external display is connected or the connectors cannot be read. `drmRoot` is /sys/class/drm
/// on a real system.
std::optional<bool> externalDisplaysAsleep(const std::filesystem::path &drmRoot = "/sys/class/drm");

/// True when an external display is connected and the desktop drives it (it can be drawn to now);
/// false otherwise, also when the connectors cannot be read. A monitor that is plugged in but
/// switched off in the display settings is not enabled and does not count.
bool externalDisplayConnected(const std::filesystem::path &drmRoot = "/sys/class/drm");

} // namespace pelimor::platform
