// window-click: clicks inside a shown window the way a user does (the X server's test extension moves
// the pointer there and presses and releases the first button) and times the window that click
// opens: from the press to the new top-level window being mapped, and to its pixels being on the
// display.
//
//   window-click <window> <x> <y> [<px> <py> [<fill>]]
//
// <x> and <y> are pixels from the window's left and top edges; a negative one counts from the right
// or bottom edge. It prints "mapped <µs> painted <µs> window 0x<id> <w>x<h>", "painted" as tray-click
// reads it: a pixel of the new window (at <px>, <py> counted the same way, by default 8 pixels inside
// its bottom left corner) no longer shows either colour of the root's weave, nor <fill> (hex RGB),
// the colour the X server fills a window with on mapping when the program gave it a background.
// Pick a pixel whose painted colour differs from those. Gives up after 5 s.

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

long micros(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - since).count());
}

uint32_t pixel(xcb_connection_t *connection, xcb_window_t root, int16_t x, int16_t y) {
    xcb_get_image_reply_t *image = xcb_get_image_reply(
        connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, x, y, 1, 1, ~0u), nullptr);
    uint32_t value = 0;
    if (image) {
        std::memcpy(&value, xcb_get_image_data(image), std::min<int>(4, xcb_get_image_data_length(image)));
        std::free(image);
    }
    return value;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: window-click <window> <x> <y>\n");
        return 2;
    }
    const auto target = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    const int dx = std::atoi(argv[2]);
    const int dy = std::atoi(argv[3]);
    const int probeX = argc > 5 ? std::atoi(argv[4]) : 8;
    const int probeY = argc > 5 ? std::atoi(argv[5]) : -8;
    const long fill = argc > 6 ? std::strtol(argv[6], nullptr, 16) : -1;
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "window-click: cannot open the display\n");
        return 1;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t root = screen->root;

    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, target), nullptr);
    xcb_translate_coordinates_reply_t *where = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, target, root, 0, 0), nullptr);
    if (!geometry || !where) {
        std::fprintf(stderr, "window-click: no such window\n");
        return 1;
    }
    const auto x = static_cast<int16_t>(where->dst_x + (dx >= 0 ? dx : geometry->width + dx));
    const auto y = static_cast<int16_t>(where->dst_y + (dy >= 0 ? dy : geometry->height + dy));
    std::free(geometry);
    std::free(where);

    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    // The pointer is moved first and the press timed on its own, as a user's hand rests before it
    // clicks.
    xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, x, y, 0);
    xcb_flush(connection);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    const Clock::time_point pressed = Clock::now();
    xcb_test_fake_input(connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection);

    xcb_window_t window = XCB_NONE;
    long mapped = -1;
    while (window == XCB_NONE) {
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "window-click: no window was mapped\n");
            return 1;
        }
        xcb_generic_event_t *event = xcb_poll_for_event(connection);
        if (!event) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            continue;
        }
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
            if (map->event == root && map->window != target) {
                mapped = micros(pressed);
                window = map->window;
            }
        }
        std::free(event);
    }
    int16_t wx = 0, wy = 0;
    uint16_t ww = 0, wh = 0;
    if (xcb_get_geometry_reply_t *shown =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr)) {
        wx = shown->x;
        wy = shown->y;
        ww = shown->width;
        wh = shown->height;
        std::free(shown);
    }
    const auto px = static_cast<int16_t>(wx + (probeX >= 0 ? probeX : ww + probeX));
    const auto py = static_cast<int16_t>(wy + (probeY >= 0 ? probeY : wh + probeY));
    const uint32_t weaveA = screen->black_pixel & 0xffffff;
    const uint32_t weaveB = screen->white_pixel & 0xffffff;
    long painted = -1;
    while (painted < 0) {
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "window-click: the window was never painted\n");
            return 1;
        }
        const uint32_t value = pixel(connection, root, px, py) & 0xffffff;
        if (value != weaveA && value != weaveB && static_cast<long>(value) != fill) {
            painted = micros(pressed);
        }
    }
    std::printf("mapped %ld painted %ld window 0x%x %ux%u\n", mapped, painted, window, ww, wh);
    xcb_disconnect(connection);
    return 0;
}
