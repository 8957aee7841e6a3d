#pragma once
// The desktop's screen-saver inhibition on the session bus (org.freedesktop.ScreenSaver), which
// GNOME and KDE both serve. An inhibition is tied to the connection that asked for it: the desktop
// drops it when that connection closes, so the holder keeps its connection open while it holds.

#include "platform/dbus/BusConnection.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace pelimor::platform {

/// The inhibition's cookie; none when no screen saver answers.
std::optional<std::uint32_t> screenSaverInhibit(BusConnection &bus, std::string_view applicationName,
                                                std::string_view reason);

/// Whether the screen saver took the release.
bool screenSaverUnInhibit(BusConnection &bus, std::uint32_t cookie);

} // namespace pelimor::platform
