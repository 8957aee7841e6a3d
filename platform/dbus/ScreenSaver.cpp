/*
 * Thin wrappers over the desktop's org.freedesktop.ScreenSaver Inhibit and UnInhibit calls, which
 * share one fixed name, path and interface; the cookie that Inhibit returns is what UnInhibit
 * later takes.
 */
#include "platform/dbus/ScreenSaver.h"

#include <string>

namespace pelimor::platform {
namespace {

constexpr const char *screenSaverName = "org.freedesktop.ScreenSaver";
constexpr const char *screenSaverPath = "/org/freedesktop/ScreenSaver";
constexpr const char *screenSaverInterface = "org.freedesktop.ScreenSaver";

} // namespace

std::optional<std::uint32_t> screenSaverInhibit(BusConnection &bus, std::string_view applicationName,
                                                std::string_view reason) {
    // The call takes NUL-terminated texts, and string_views need not end in one, so both are
    // copied into strings first.
    const std::string name(applicationName), why(reason);
    BusMessage reply = bus.call(screenSaverName, screenSaverPath, screenSaverInterface, "Inhibit", "ss",
                                name.c_str(), why.c_str());
    std::uint32_t cookie = 0;
    if (!reply || sd_bus_message_read(reply.get(), "u", &cookie) < 0) {
        return std::nullopt;
    }
    return cookie;
}

bool screenSaverUnInhibit(BusConnection &bus, std::uint32_t cookie) {
    // Success here only means that a reply came; its content is not read.
    return static_cast<bool>(
        bus.call(screenSaverName, screenSaverPath, screenSaverInterface, "UnInhibit", "u", cookie));
}

} // namespace pelimor::platform
