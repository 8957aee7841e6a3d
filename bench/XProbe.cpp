/*
 * Implements the X probes the bench programs share over one xcb connection. open selects the
 * root's substructure notices, so that waitForMap can later poll MapNotify events for root's
 * children. placeOnScreen and geometry ask the server for a window's rectangle. press and click
 * inject pointer and button events through the test extension. waitForPaint polls a single screen
 * pixel until it leaves the background colours. Callers must call open first, since every other
 * call uses the connection, screen and root it fills in.
 */
#include "XProbe.h"

#include <xcb/xtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace xprobe {

long micros(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - since).count());
}

bool open(const char *program, Display &display) {
    display.connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(display.connection)) {
        std::fprintf(stderr, "%s: cannot open the display\n", program);
        return false;
    }
    display.screen = xcb_setup_roots_iterator(xcb_get_setup(display.connection)).data;
    display.root = display.screen->root;
    // Without this selection, no MapNotify for a child of root would reach waitForMap.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(display.connection, display.root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(display.connection);
    return true;
}

bool placeOnScreen(const Display &display, xcb_window_t window, Rect &place) {
    xcb_get_geometry_reply_t *size =
        xcb_get_geometry_reply(display.connection, xcb_get_geometry(display.connection, window), nullptr);
    // Translating the window's origin into root coordinates gives its place on the screen even
    // when it sits inside a frame, where get_geometry's x and y are relative to the parent.
    xcb_translate_coordinates_reply_t *where = xcb_translate_coordinates_reply(
        display.connection, xcb_translate_coordinates(display.connection, window, display.root, 0, 0),
        nullptr);
    // When either reply is missing, found is false and place keeps whatever value it had.
    const bool found = size && where;
    if (found) {
        place = {where->dst_x, where->dst_y, size->width, size->height};
    }
    std::free(size);
    std::free(where);
    return found;
}

Rect geometry(const Display &display, xcb_window_t window) {
    Rect rect;
    if (xcb_get_geometry_reply_t *reply = xcb_get_geometry_reply(
            display.connection, xcb_get_geometry(display.connection, window), nullptr)) {
        rect = {reply->x, reply->y, reply->width, reply->height};
        std::free(reply);
    }
    return rect;
}

uint32_t pixel(const Display &display, int16_t x, int16_t y) {
    xcb_get_image_reply_t *image = xcb_get_image_reply(
        display.connection,
        xcb_get_image(display.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, display.root, x, y, 1, 1, ~0u), nullptr);
    uint32_t value = 0;
    if (image) {
        // At most 4 bytes are copied, so a shorter image leaves value's remaining bytes zero, and
        // a missing reply leaves value 0.
        std::memcpy(&value, xcb_get_image_data(image), std::min<int>(4, xcb_get_image_data_length(image)));
        std::free(image);
    }
    return value;
}

void click(const Display &display, int16_t x, int16_t y, uint8_t button) {
    xcb_test_fake_input(display.connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, display.root, x, y, 0);
    press(display, button);
}

void press(const Display &display, uint8_t button) {
    // For button events the server acts at the pointer's current position, so no window or
    // coordinates are given.
    xcb_test_fake_input(display.connection, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(display.connection, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // Both events are sent together here, so a caller's timing starts with the click on its way.
    xcb_flush(display.connection);
}

xcb_window_t waitForMap(const char *program, const Display &display, xcb_window_t except,
                        Clock::time_point pressed, Clock::time_point deadline, long &mapped) {
    for (;;) {
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "%s: no window was mapped\n", program);
            return XCB_NONE;
        }
        xcb_generic_event_t *event = xcb_poll_for_event(display.connection);
        if (!event) {
            // Polling without blocking lets the deadline be checked, and the short sleep keeps the
            // loop from spinning.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            continue;
        }
        xcb_window_t window = XCB_NONE;
        // Masking with 0x7f clears the bit set on events sent with SendEvent, so synthetic
        // MapNotify events count too.
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
            // Only maps reported on root count. The clicked window itself is skipped, so a remap
            // of it is not mistaken for the new window.
            if (map->event == display.root && map->window != except) {
                mapped = micros(pressed);
                window = map->window;
            }
        }
        std::free(event);
        if (window != XCB_NONE) {
            return window;
        }
    }
}

long waitForPaint(const char *program, const Display &display, int16_t x, int16_t y, long fill,
                  Clock::time_point pressed, Clock::time_point deadline) {
    // Both colours are masked to 24 bits of RGB, like the value read on each pass, so an alpha
    // byte cannot spoil the comparison.
    const uint32_t weaveA = display.screen->black_pixel & 0xffffff;
    const uint32_t weaveB = display.screen->white_pixel & 0xffffff;
    for (;;) {
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "%s: the window was never painted\n", program);
            return -1;
        }
        const uint32_t value = pixel(display, x, y) & 0xffffff;
        // A fill of -1 never equals a masked value, which is never negative, so only the weave is
        // excluded. A fill such as 0xf0f0f0 also excludes the server's mapping fill.
        if (value != weaveA && value != weaveB && static_cast<long>(value) != fill) {
            return micros(pressed);
        }
    }
}

} // namespace xprobe
