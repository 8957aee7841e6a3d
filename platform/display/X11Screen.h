#pragma once
// A connection of one's own to an X display and the root window of the screen it names: the tray
// colour watch and the global shortcuts each keep one, so that their events never mix with Qt's.

#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <xcb/xcb.h>

namespace pelimor::platform {

struct X11Screen {
    xcb_connection_t *connection = nullptr; ///< the caller's to disconnect
    xcb_window_t root = 0;
    int number = 0;
};

/// Connects to `display`, or to DISPLAY when it is null; none, with nothing left open, when there
/// is no display or it has no such screen.
std::optional<X11Screen> openX11Screen(const char *display = nullptr);

/// An xcb reply, which the caller frees with free().
struct XcbFree {
    void operator()(void *reply) const { std::free(reply); }
};
template <typename T> using XcbReply = std::unique_ptr<T, XcbFree>;

/// The atom named `name`; XCB_ATOM_NONE when the server does not answer or, with `onlyIfExists`,
/// when no client has named it yet.
xcb_atom_t internAtom(xcb_connection_t *connection, std::string_view name, bool onlyIfExists = false);

} // namespace pelimor::platform
