#pragma once
// Whether a window manager runs on the X screen: by the window-manager conventions one that does
// owns the screen's "WM_S<n>" selection, which it takes once it redirects the screen's windows to
// itself.
//
// Through XWayland the compositor's window manager starts a moment after the X server, which already
// takes clients. A window the application makes before then is one the window manager never learnt
// of, and one that redirects the windows' maps to itself may never map it.

#include <optional>

namespace pelimor::platform {

/// Asks the X server named by `display` ($DISPLAY when null) about its screen; none when there is no
/// X server to ask.
std::optional<bool> x11WindowManagerRunning(const char *display = nullptr);

} // namespace pelimor::platform
