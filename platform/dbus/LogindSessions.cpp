#include "platform/dbus/LogindSessions.h"

#include "platform/dbus/BusNames.h"

#include <string>
#include <vector>

namespace pelimor::platform {
namespace {

/// The object paths of `uid`'s sessions; none when the listing cannot be had or read.
std::optional<std::vector<std::string>> sessionPathsOf(BusConnection &bus, std::uint32_t uid) {
    BusMessage reply = bus.call(logind::name, logind::path, logind::manager, "ListSessions");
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
        const auto active = bus.boolProperty(logind::name, path.c_str(), logind::session, "Active");
        const auto remote = bus.boolProperty(logind::name, path.c_str(), logind::session, "Remote");
        if (active == true && remote == false) {
            return true;
        }
    }
    return false;
}

} // namespace pelimor::platform
