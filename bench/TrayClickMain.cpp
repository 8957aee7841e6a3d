// tray-click: clicks a docked tray icon the way a user does (the X server's test extension moves the
// pointer there and presses and releases the first button) and times what the user waits for: from
// the press to the window that opens being mapped, and to its pixels being on the display.
//
//   tray-click <icon window> [close | right]
//
// It prints "mapped <µs> painted <µs> window 0x<id> <w>x<h>". "Painted" is when a pixel 8 pixels inside
// the bottom left corner of the new window (the end of a panel's column, painted last) differs from
// what was there before the click, read back from the X server every 100 µs or so: the frame has
// reached the display, not only the program's buffer. With "close" it then clicks on the screen's
// far left, outside the window, and waits for the window to be unmapped, so the next run opens it
// again. With "right" it presses the third button instead, which opens the icon's context menu, and
// reports the menu's window once it is mapped, without waiting for its paint.
// Gives up after 5 s.

#include "XProbe.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

using xprobe::Clock;

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tray-click <icon window> [close | right]\n");
        return 2;
    }
    const auto icon = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    const bool close = argc > 2 && std::strcmp(argv[2], "close") == 0;
    const bool right = argc > 2 && std::strcmp(argv[2], "right") == 0;
    xprobe::Display display;
    if (!xprobe::open("tray-click", display)) {
        return 1;
    }
    xprobe::Rect place;
    if (!xprobe::placeOnScreen(display, icon, place)) {
        std::fprintf(stderr, "tray-click: no such icon window\n");
        return 1;
    }
    // The icon's centre.
    const auto x = static_cast<int16_t>(place.x + place.width / 2);
    const auto y = static_cast<int16_t>(place.y + place.height / 2);

    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    const Clock::time_point pressed = Clock::now();
    xprobe::click(display, x, y, right ? 3 : 1);

    long mapped = -1;
    const xcb_window_t window = xprobe::waitForMap("tray-click", display, icon, pressed, deadline, mapped);
    if (window == XCB_NONE) {
        return 1;
    }
    // The window's own contents before it is painted are what the server shows for a window without
    // a background: the screen beneath it, here the root's pattern. A pixel differing from the
    // root's there is the program's.
    const xprobe::Rect shown = xprobe::geometry(display, window);
    if (right) {
        // A menu the toolkit draws: only its place is wanted, for the click on its item.
        std::printf("mapped %ld painted -1 window 0x%x %ux%u\n", mapped, window, shown.width, shown.height);
        std::fflush(stdout);
        xcb_disconnect(display.connection);
        return 0;
    }
    const auto px = static_cast<int16_t>(shown.x + 8);
    const auto py = static_cast<int16_t>(shown.y + shown.height - 8);
    const long painted = xprobe::waitForPaint("tray-click", display, px, py, -1, pressed, deadline);
    if (painted < 0) {
        return 1;
    }
    std::printf("mapped %ld painted %ld window 0x%x %ux%u\n", mapped, painted, window, shown.width,
                shown.height);
    std::fflush(stdout);

    if (close) {
        xprobe::click(display, 2, static_cast<int16_t>(display.screen->height_in_pixels - 2));
        for (;;) {
            if (Clock::now() > deadline + std::chrono::seconds(5)) {
                std::fprintf(stderr, "tray-click: the window did not close\n");
                return 1;
            }
            xcb_generic_event_t *event = xcb_poll_for_event(display.connection);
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
    xcb_disconnect(display.connection);
    return 0;
}
