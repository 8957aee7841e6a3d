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
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return std::nullopt;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return std::nullopt;
    }
    return X11Screen{connection, screens.data->root, screenNumber};
}

} // namespace pelimor::platform
