#pragma once
// A test's own connection to the X server that DISPLAY names, and the root window of its first
// screen, for the helpers that move the pointer, watch windows and read pixels as a user's X
// client would.

#include <xcb/xcb.h>

#include <stdexcept>

namespace pelimor::testing {

class XConnection {
public:
    /// Throws std::runtime_error when the server cannot be reached.
    XConnection() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_) != 0) {
            throw std::runtime_error("cannot reach the X server");
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~XConnection() { xcb_disconnect(connection_); }
    XConnection(const XConnection &) = delete;
    XConnection &operator=(const XConnection &) = delete;

protected:
    xcb_connection_t *connection_;
    xcb_window_t root_ = 0;
};

} // namespace pelimor::testing
