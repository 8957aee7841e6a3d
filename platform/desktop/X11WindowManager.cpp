#include "platform/desktop/X11WindowManager.h"

#include "platform/display/X11Screen.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace pelimor::platform {

namespace {

struct Free {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, Free>;

} // namespace

std::optional<bool> x11WindowManagerRunning(const char *display) {
    const std::optional<X11Screen> screen = openX11Screen(display);
    if (!screen) {
        return std::nullopt;
    }
    xcb_connection_t *connection = screen->connection;
    const std::string selection = "WM_S" + std::to_string(screen->number);
    const Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(selection.size()), selection.c_str()),
        nullptr));
    std::optional<bool> running;
    if (atom) {
        const Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, atom->atom), nullptr));
        if (owner) {
            running = owner->owner != XCB_NONE;
        }
    }
    xcb_disconnect(connection);
    return running;
}

} // namespace pelimor::platform
