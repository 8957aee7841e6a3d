/*
 * Opens an xcb connection of its own to a display, finds the root window of the screen that the
 * display name picks, and looks up atoms by name. Each failure after connecting disconnects before
 * returning none.
 */
#include "platform/display/X11Screen.h"

#include <cstdlib>

namespace pelimor::platform {

std::optional<X11Screen> openX11Screen(const char *display) {
    if (display == nullptr) {
        display = std::getenv("DISPLAY");
    }
    if (display == nullptr || *display == '\0') {
        return std::nullopt;
    }
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(display, &screenNumber);
    // xcb_connect returns a connection object even when it fails, and that object still has to be
    // disconnected.
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return std::nullopt;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The screen number comes from the display name, e.g. 1 for ":0.1". On a server with fewer
    // screens, the iterator runs out first.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return std::nullopt;
    }
    return X11Screen{connection, screens.data->root, screenNumber};
}

xcb_atom_t internAtom(xcb_connection_t *connection, std::string_view name, bool onlyIfExists) {
    const XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, onlyIfExists ? 1 : 0,
                                              static_cast<std::uint16_t>(name.size()), name.data()),
                              nullptr));
    // A null reply, when the request failed, gives XCB_ATOM_NONE.
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

} // namespace pelimor::platform
