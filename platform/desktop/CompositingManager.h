#pragma once
// Whether a compositing manager runs on the X screen: by the window-manager conventions one that does
// owns the screen's "_NET_WM_CM_S<n>" selection. Without one the X server draws each window's pixels
// as they are: the see-through parts of a window with an alpha channel come out black instead of
// showing what lies beneath.

#include <optional>

namespace pelimor::platform {

/// Asks the X server named by `display` ($DISPLAY when null) about its screen; none when there is no
/// X server to ask.
std::optional<bool> x11CompositingManagerRunning(const char *display = nullptr);

} // namespace pelimor::platform
