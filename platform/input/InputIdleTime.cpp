/*
 * Estimates how many seconds have passed since the user's last input by asking several sources in
 * turn. The order is the Mutter idle monitor and the ScreenSaver service on the session bus, then
 * the X screensaver extension, then logind's idle hint on the system bus. The first source that
 * answers decides the result, and 0 is returned when none does. Both bus connections are cached in
 * the object and reopened when closed, while the X connection is opened anew on each call. The
 * injected wall clock is used only to turn logind's idle-since timestamp into a duration.
 */
#include "platform/input/InputIdleTime.h"

#include "platform/dbus/BusNames.h"
#include "platform/time/SystemClock.h"

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

namespace pelimor::platform {

std::optional<double> mutterIdleSeconds(BusConnection &sessionBus) {
    BusMessage reply = sessionBus.call("org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                                       "org.gnome.Mutter.IdleMonitor", "GetIdletime");
    std::uint64_t milliseconds = 0;
    // Mutter reports milliseconds as a 64-bit unsigned value; a failed call or a wrong type means
    // this source cannot answer.
    if (!reply || sd_bus_message_read(reply.get(), "t", &milliseconds) < 0) {
        return std::nullopt;
    }
    return static_cast<double>(milliseconds) / 1000.0;
}

std::optional<double> screenSaverIdleSeconds(BusConnection &sessionBus) {
    BusMessage reply = sessionBus.call("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                       "org.freedesktop.ScreenSaver", "GetSessionIdleTime");
    std::uint32_t milliseconds = 0;
    // The ScreenSaver service answers in 32-bit milliseconds.
    if (!reply || sd_bus_message_read(reply.get(), "u", &milliseconds) < 0) {
        return std::nullopt;
    }
    return static_cast<double>(milliseconds) / 1000.0;
}

std::optional<double> x11IdleSeconds() {
    const char *display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        return std::nullopt;
    }
    int screenNumber = 0;
    // xcb_connect returns a connection object even on failure, and that object must still be
    // passed to xcb_disconnect, which happens below on every path.
    xcb_connection_t *connection = xcb_connect(display, &screenNumber);
    std::optional<double> seconds;
    if (xcb_connection_has_error(connection) == 0) {
        const xcb_query_extension_reply_t *extension =
            xcb_get_extension_data(connection, &xcb_screensaver_id);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        // Steps to the screen named in the display string; for ":0.1" screenNumber is 1, so one
        // step is taken. A number beyond the screen list leaves rem at 0 and no query is sent.
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
            xcb_screen_next(&screens);
        }
        if (extension != nullptr && extension->present && screens.rem > 0) {
            xcb_screensaver_query_info_reply_t *info = xcb_screensaver_query_info_reply(
                connection, xcb_screensaver_query_info(connection, screens.data->root), nullptr);
            if (info != nullptr) {
                seconds = static_cast<double>(info->ms_since_user_input) / 1000.0;
                std::free(info);
            }
        }
    }
    xcb_disconnect(connection);
    return seconds;
}

std::optional<double> logindIdleSeconds(BusConnection &systemBus, double now) {
    const std::optional<bool> idle =
        systemBus.boolProperty(logind::name, logind::path, logind::manager, "IdleHint");
    if (!idle) {
        return std::nullopt;
    }
    // When logind does not consider the session idle, the user has just been active.
    if (!*idle) {
        return 0.0;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::uint64_t sinceMicroseconds = 0;
    const int r = sd_bus_get_property_trivial(systemBus.get(), logind::name, logind::path, logind::manager,
                                              "IdleSinceHint", &error, 't', &sinceMicroseconds);
    sd_bus_error_free(&error);
    // A zero timestamp means the hint was never set, so this source cannot answer.
    if (r < 0 || sinceMicroseconds == 0) {
        return std::nullopt;
    }
    // A hint from the future (a clock set back since) means no idle time we can tell.
    const double seconds = now - static_cast<double>(sinceMicroseconds) / 1e6;
    return seconds > 0 ? seconds : 0.0;
}

InputIdleTime::InputIdleTime(Clock wallClock) : wallClock_(std::move(wallClock)) {}

InputIdleTime::InputIdleTime() : InputIdleTime(wallClockNow) {}

InputIdleTime::~InputIdleTime() = default;

double InputIdleTime::secondsSinceInput() {
    // The session-bus sources come first; a missing session bus skips both of them.
    if (BusConnection *session = bus(sessionBus_, BusKind::session)) {
        if (const std::optional<double> seconds = mutterIdleSeconds(*session)) {
            return *seconds;
        }
        if (const std::optional<double> seconds = screenSaverIdleSeconds(*session)) {
            return *seconds;
        }
    }
    if (const std::optional<double> seconds = x11IdleSeconds()) {
        return *seconds;
    }
    if (BusConnection *system = bus(systemBus_, BusKind::system)) {
        if (const std::optional<double> seconds = logindIdleSeconds(*system, wallClock_())) {
            return *seconds;
        }
    }
    // When no source answers, 0 is returned, which reads as input just now.
    return 0;
}

BusConnection *InputIdleTime::bus(std::optional<BusConnection> &slot, BusKind kind) {
    // A connection is opened on first use and again after it closed; a failed open leaves the slot
    // empty, so the next call tries again.
    if (!slot || !slot->isOpen()) {
        slot = BusConnection::open(kind);
    }
    if (!slot) {
        return nullptr;
    }
    // Nothing here subscribes to anything, but what the bus sends unasked (name notices) would
    // otherwise pile up in the connection's queue for as long as it lives.
    while (sd_bus_process(slot->get(), nullptr) > 0) {
    }
    return &*slot;
}

} // namespace pelimor::platform
