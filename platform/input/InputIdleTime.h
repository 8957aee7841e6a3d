#pragma once
// How long the user has not touched the keyboard or the pointer, as the desktop knows it.
//
// The sources, asked in this order, each only when the one before gives no answer:
//   1. GNOME's Mutter: IdleMonitor.GetIdletime on the session bus (milliseconds);
//   2. the desktop's org.freedesktop.ScreenSaver.GetSessionIdleTime on the session bus, which KDE
//      serves (milliseconds, as KDE answers it);
//   3. the X server's screen-saver extension, in an X11 session ($DISPLAY);
//   4. logind's IdleHint and IdleSinceHint on the system bus, which desktops keep up to date for
//      their session: idle since that time while the hint is set, not idle otherwise.
// On Wayland the X server only sees the input of X clients, which is why the compositor's own
// answer comes first.

#include "platform/dbus/BusConnection.h"

#include <functional>
#include <memory>
#include <optional>

namespace pelimor::platform {

/// Mutter's answer in seconds; none when Mutter does not answer.
std::optional<double> mutterIdleSeconds(BusConnection &sessionBus);
/// The session's screen saver's answer in seconds; none when it does not answer.
std::optional<double> screenSaverIdleSeconds(BusConnection &sessionBus);
/// The X server's answer in seconds for the display named by $DISPLAY; none without an X server or
/// its screen-saver extension.
std::optional<double> x11IdleSeconds();
/// logind's answer in seconds at `now` (seconds since 1970); none when logind does not answer.
std::optional<double> logindIdleSeconds(BusConnection &systemBus, double now);

class InputIdleTime {
public:
    using Clock = std::function<double()>;

    /// `wallClock` gives seconds since 1970.
    explicit InputIdleTime(Clock wallClock);
    InputIdleTime();
    ~InputIdleTime();
    InputIdleTime(const InputIdleTime &) = delete;
    InputIdleTime &operator=(const InputIdleTime &) = delete;

    /// Seconds since the last input; 0 when no source answers.
    double secondsSinceInput();

private:
    BusConnection *bus(std::optional<BusConnection> &slot, BusKind kind);

    Clock wallClock_;
    std::optional<BusConnection> sessionBus_;
    std::optional<BusConnection> systemBus_;
};

} // namespace pelimor::platform
