/*
 * Asks the X server whether anyone owns the screen's "WM_S<n>" selection, for example "WM_S0" on
 * screen 0. The answer is true when a window owns it and false when none does. It is none when no
 * X screen opens, or when the atom or the reply cannot be had. The connection is closed before
 * returning.
 */
#include "platform/desktop/X11WindowManager.h"

#include "platform/display/X11Screen.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace pelimor::platform {

namespace {

template <typename T> using Reply = XcbReply<T>;

} // namespace

std::optional<bool> x11WindowManagerRunning(const char *display) {
    const std::optional<X11Screen> screen = openX11Screen(display);
    if (!screen) {
        return std::nullopt;
    }
    xcb_connection_t *connection = screen->connection;
    const xcb_atom_t atom = internAtom(connection, "WM_S" + std::to_string(screen->number));
    std::optional<bool> running;
    if (atom != XCB_ATOM_NONE) {
        const Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom), nullptr));
        if (owner) {
            running = owner->owner != XCB_NONE;
        }
    }
    xcb_disconnect(connection);
    return running;
}

} // namespace pelimor::platform
