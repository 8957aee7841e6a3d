#include "platform/dbus/LogindSessions.h"

#include <string>
#include <vector>

namespace pelimor::platform {
namespace {

constexpr const char *logindName = "org.freedesktop.login1";
constexpr const char *logindPath = "/org/freedesktop/login1";
constexpr const char *managerInterface = "org.freedesktop.login1.Manager";
constexpr const char *sessionInterface = "org.freedesktop.login1.Session";

/// The object paths of `uid`'s sessions; none when the listing cannot be had or read.
std::optional<std::vector<std::string>> sessionPathsOf(BusConnection &bus, std::uint32_t uid) {
    BusMessage reply = bus.call(logindName, logindPath, managerInterface, "ListSessions");
    if (!reply) {
        return std::nullopt;
    }
    sd_bus_message *m = reply.get();
    if (sd_bus_message_enter_container(m, 'a', "(susso)") < 0) {
        return std::nullopt;
    }
    std::vector<std::string> paths;
    for (;;) {
        const char *id = nullptr, *user = nullptr, *seat = nullptr, *path = nullptr;
        std::uint32_t owner = 0;
        const int r = sd_bus_message_read(m, "(susso)", &id, &owner, &user, &seat, &path);
        if (r < 0) {
            return std::nullopt;
        }
        if (r == 0) {
            return paths;
        }
        if (owner == uid) {
            paths.emplace_back(path);
        }
    }
}

} // namespace

std::optional<bool> logindHasActiveLocalSession(BusConnection &bus, std::uint32_t uid) {
    const auto paths = sessionPathsOf(bus, uid);
    if (!paths) {
        return std::nullopt;
    }
    for (const std::string &path : *paths) {
        // Both must be read as such: a property that cannot be read is no evidence of presence.
        const auto active = bus.boolProperty(logindName, path.c_str(), sessionInterface, "Active");
        const auto remote = bus.boolProperty(logindName, path.c_str(), sessionInterface, "Remote");
        if (active == true && remote == false) {
            return true;
        }
    }
    return false;
}

} // namespace pelimor::platform
