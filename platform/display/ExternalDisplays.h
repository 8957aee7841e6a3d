#pragma once
// Whether the external displays are asleep, read from the kernel's DRM connectors:
// `<drmRoot>/card<N>-<connector>/status` ("connected") and `dpms` ("On", "Standby", "Suspend",
// "Off"). Built-in panels (eDP, LVDS and DSI connectors) are not external and are left out.

#include <filesystem>
#include <optional>
#include <string_view>

namespace pelimor::platform {

/// True when every connected external display is asleep, false when one is on, none when no
/// external display is connected or the connectors cannot be read. `drmRoot` is /sys/class/drm
/// on a real system.
std::optional<bool> externalDisplaysAsleep(const std::filesystem::path &drmRoot = "/sys/class/drm");

} // namespace pelimor::platform
