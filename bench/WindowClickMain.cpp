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

#include "XProbe.h"

#include <xcb/xtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using xprobe::Clock;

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
    xprobe::Display display;
    if (!xprobe::open("window-click", display)) {
        return 1;
    }
    xprobe::Rect place;
    if (!xprobe::placeOnScreen(display, target, place)) {
        std::fprintf(stderr, "window-click: no such window\n");
        return 1;
    }
    const auto x = static_cast<int16_t>(place.x + (dx >= 0 ? dx : place.width + dx));
    const auto y = static_cast<int16_t>(place.y + (dy >= 0 ? dy : place.height + dy));

    // The pointer is moved first and the press timed on its own, as a user's hand rests before it
    // clicks.
    xcb_test_fake_input(display.connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, display.root, x, y, 0);
    xcb_flush(display.connection);
    std::free(
        xcb_get_input_focus_reply(display.connection, xcb_get_input_focus(display.connection), nullptr));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    const Clock::time_point pressed = Clock::now();
    xprobe::press(display);

    long mapped = -1;
    const xcb_window_t window =
        xprobe::waitForMap("window-click", display, target, pressed, deadline, mapped);
    if (window == XCB_NONE) {
        return 1;
    }
    const xprobe::Rect shown = xprobe::geometry(display, window);
    const auto px = static_cast<int16_t>(shown.x + (probeX >= 0 ? probeX : shown.width + probeX));
    const auto py = static_cast<int16_t>(shown.y + (probeY >= 0 ? probeY : shown.height + probeY));
    const long painted = xprobe::waitForPaint("window-click", display, px, py, fill, pressed, deadline);
    if (painted < 0) {
        return 1;
    }
    std::printf("mapped %ld painted %ld window 0x%x %ux%u\n", mapped, painted, window, shown.width,
                shown.height);
    xcb_disconnect(display.connection);
    return 0;
}
