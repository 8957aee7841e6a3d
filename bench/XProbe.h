// What bench/TrayClickMain.cpp and bench/WindowClickMain.cpp share: a connection to the display, a
// click through the X server's test extension, the wait for the top-level window a click maps, and
// the wait for a pixel of it to be painted. Messages on failure start with the program's name.

#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>

namespace xprobe {

using Clock = std::chrono::steady_clock;

// Microseconds from since to now.
long micros(Clock::time_point since);

// The connection to $DISPLAY with its first screen, root's substructure notices selected so that
// top-level windows being mapped and unmapped show as events.
struct Display {
    xcb_connection_t *connection = nullptr;
    const xcb_screen_t *screen = nullptr;
    xcb_window_t root = XCB_NONE;
};

// Connects; on failure prints "<program>: cannot open the display" and returns false.
bool open(const char *program, Display &display);

struct Rect {
    int16_t x = 0;
    int16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
};

// Where window is on the screen and its size; false when there is no such window.
bool placeOnScreen(const Display &display, xcb_window_t window, Rect &place);

// The geometry the server reports for window (all zero when it reports none).
Rect geometry(const Display &display, xcb_window_t window);

// The pixel of the screen at x, y as the server holds it.
uint32_t pixel(const Display &display, int16_t x, int16_t y);

// Presses and releases a button (the first by default) where the pointer is.
void press(const Display &display, uint8_t button = 1);
// Moves the pointer to x, y on the screen, then presses and releases a button (the first by
// default) there.
void click(const Display &display, int16_t x, int16_t y, uint8_t button = 1);

// The first top-level window other than except mapped before deadline, with mapped set to the
// microseconds since pressed; XCB_NONE (after printing "<program>: no window was mapped") on time out.
xcb_window_t waitForMap(const char *program, const Display &display, xcb_window_t except,
                        Clock::time_point pressed, Clock::time_point deadline, long &mapped);

// Microseconds from pressed to the pixel at x, y showing neither colour of the root's weave (Xvfb draws
// its root with a fixed two-colour weave) nor fill (an RGB value, or -1 for none); -1 (after printing
// "<program>: the window was never painted") when that has not happened by deadline.
long waitForPaint(const char *program, const Display &display, int16_t x, int16_t y, long fill,
                  Clock::time_point pressed, Clock::time_point deadline);

} // namespace xprobe
