/*
 * Checks whether a compositing manager is running by asking the X server who owns the screen's
 * compositing-manager selection. It opens its own connection, interns the selection's atom, then
 * asks for the selection's owner. It closes the connection before returning. The result stays
 * empty when either reply fails.
 */
#include "platform/desktop/CompositingManager.h"

#include "platform/display/X11Screen.h"

#include <cstdlib>
#include <string>

namespace pelimor::platform {

std::optional<bool> x11CompositingManagerRunning(const char *display) {
    const std::optional<X11Screen> screen = openX11Screen(display);
    if (!screen) {
        return std::nullopt;
    }
    // The selection's name ends in the screen's number, so screen 0 gives "_NET_WM_CM_S0".
    const std::string selection = "_NET_WM_CM_S" + std::to_string(screen->number);
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        screen->connection,
        xcb_intern_atom(screen->connection, 0, static_cast<std::uint16_t>(selection.size()),
                        selection.c_str()),
        nullptr);
    std::optional<bool> running;
    if (atom != nullptr) {
        xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
            screen->connection, xcb_get_selection_owner(screen->connection, atom->atom), nullptr);
        if (owner != nullptr) {
            // Any owner other than XCB_NONE means a compositing manager holds the selection.
            running = owner->owner != XCB_NONE;
        }
        std::free(owner);
    }
    std::free(atom);
    // The connection from openX11Screen is closed here on every path that opened one.
    xcb_disconnect(screen->connection);
    return running;
}

} // namespace pelimor::platform
