#pragma once
// The strips of an X screen that panels and docks reserve for themselves ("_NET_WM_STRUT_PARTIAL",
// else "_NET_WM_STRUT", on each window the window manager lists in "_NET_CLIENT_LIST", or on the
// root window's children where none does). The work area that a window manager publishes is one
// rectangle for all monitors together and cannot say that a panel holds the top of a monitor placed
// lower than another; the struts can.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pelimor::platform {

/// A rectangle in the X screen's pixels.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const ScreenRect &) const = default;
};

/// The strips one strut value reserves on a screen of `width` × `height`: 12 numbers (the partial
/// form: left, right, top, bottom, then the start and end of each along its edge) or 4 (the old
/// form, each the whole edge's length). Empty for a value of another length or reserving nothing.
std::vector<ScreenRect> strutStrips(std::span<const std::uint32_t> values, int width, int height);

/// Every strip reserved on the screen of `display` (DISPLAY when null); none when there is no X
/// display.
std::optional<std::vector<ScreenRect>> reservedStrips(const char *display = nullptr);

} // namespace pelimor::platform
