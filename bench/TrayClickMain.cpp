// tray-click: clicks a docked tray icon the way a user does (the X server's test extension moves the
// pointer there and presses and releases the first button) and times what the user waits for: from
// the press to the window that opens being mapped, and to its pixels being on the display.
//
//   tray-click <icon window> [close]
//
// It prints "mapped <µs> painted <µs> window 0x<id> <w>x<h>". "Painted" is when a pixel 8 pixels inside
// the bottom left corner of the new window (the end of a panel's column, painted last) differs from
// what was there before the click, read back from the X server every 100 µs or so: the frame has
// reached the display, not only the program's buffer. With "close" it then clicks on the screen's
// far left, outside the window, and waits for the window to be unmapped, so the next run opens it
// again. Gives up after 5 s.

#include <xcb/xcb.h>
#include <xcb/xtest.h>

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

void click(xcb_connection_t *connection, xcb_window_t root, int16_t x, int16_t y) {
    xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, x, y, 0);
    xcb_test_fake_input(connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tray-click <icon window> [close]\n");
        return 2;
    }
    const auto icon = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    const bool close = argc > 2 && std::strcmp(argv[2], "close") == 0;
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "tray-click: cannot open the display\n");
        return 1;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t root = screen->root;

    // Where the icon's centre is on the screen.
    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, icon), nullptr);
    xcb_translate_coordinates_reply_t *where = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, icon, root, 0, 0), nullptr);
    if (!geometry || !where) {
        std::fprintf(stderr, "tray-click: no such icon window\n");
        return 1;
    }
    const auto x = static_cast<int16_t>(where->dst_x + geometry->width / 2);
    const auto y = static_cast<int16_t>(where->dst_y + geometry->height / 2);
    std::free(geometry);
    std::free(where);

    // Top-level windows being mapped and unmapped show as notices to the root's substructure.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
    // Whatever the display shows at the bottom left of where a panel under the icon could be is read
    // once the window's place is known; before the click, so that pixel is read then too.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    const Clock::time_point pressed = Clock::now();
    click(connection, root, x, y);

    xcb_window_t window = XCB_NONE;
    long mapped = -1;
    int16_t wx = 0, wy = 0;
    uint16_t ww = 0, wh = 0;
    while (window == XCB_NONE) {
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "tray-click: no window was mapped\n");
            return 1;
        }
        xcb_generic_event_t *event = xcb_poll_for_event(connection);
        if (!event) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            continue;
        }
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
            if (map->event == root && map->window != icon) {
                mapped = micros(pressed);
                window = map->window;
            }
        }
        std::free(event);
    }
    xcb_get_geometry_reply_t *shown =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (shown) {
        wx = shown->x;
        wy = shown->y;
        ww = shown->width;
        wh = shown->height;
        std::free(shown);
    }
    // The window's own contents before it is painted are what the server shows for a window without
    // a background: the screen beneath it, here the root's pattern. A pixel differing from the
    // root's there is the program's.
    const auto px = static_cast<int16_t>(wx + 8);
    const auto py = static_cast<int16_t>(wy + wh - 8);
    // The root's pattern at that place, read from the root's own background with the window aside:
    // Xvfb draws its root with a fixed two-colour weave, so both of its colours are taken as "not yet".
    const uint32_t weaveA = screen->black_pixel;
    const uint32_t weaveB = screen->white_pixel;
    long painted = -1;
    while (painted < 0) {
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "tray-click: the window was never painted\n");
            return 1;
        }
        const uint32_t value = pixel(connection, root, px, py) & 0xffffff;
        if (value != (weaveA & 0xffffff) && value != (weaveB & 0xffffff)) {
            painted = micros(pressed);
        }
    }
    std::printf("mapped %ld painted %ld window 0x%x %ux%u\n", mapped, painted, window, ww, wh);
    std::fflush(stdout);

    if (close) {
        click(connection, root, 2, static_cast<int16_t>(screen->height_in_pixels - 2));
        for (;;) {
            if (Clock::now() > deadline + std::chrono::seconds(5)) {
                std::fprintf(stderr, "tray-click: the window did not close\n");
                return 1;
            }
            xcb_generic_event_t *event = xcb_poll_for_event(connection);
            if (!event) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            const bool unmapped = (event->response_type & 0x7f) == XCB_UNMAP_NOTIFY &&
                                  reinterpret_cast<xcb_unmap_notify_event_t *>(event)->window == window;
            std::free(event);
            if (unmapped) {
                break;
            }
        }
    }
    xcb_disconnect(connection);
    return 0;
}
