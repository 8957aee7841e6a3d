#include "platform/dbus/LogindSessions.h"

#include "platform/dbus/BusNames.h"

#include <string>
#include <string_view>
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

constexpr const char *properties = "org.freedesktop.DBus.Properties";

bool lastErrorIs(const BusConnection &bus, std::string_view name) {
    const std::string &error = bus.lastError();
    return error.size() > name.size() && error.starts_with(name) && error[name.size()] == ':';
}

/// A single-object reply's object path ("o"); none when the call failed or said something else.
std::optional<std::string> objectPath(const BusMessage &reply) {
    const char *path = nullptr;
    if (!reply || sd_bus_message_read(reply.get(), "o", &path) < 0 || path == nullptr) {
        return std::nullopt;
    }
    return std::string(path);
}

/// A logind property that names an object by identifier and path ("(so)": a session's seat, a
/// user's display session); the identifier empty for none. None when it cannot be read.
struct NamedObject {
    std::string id;
    std::string path;
};
std::optional<NamedObject> namedObjectProperty(BusConnection &bus, const std::string &path,
                                               const char *interface, const char *name) {
    BusMessage reply = bus.call(logind::name, path.c_str(), properties, "Get", "ss", interface, name);
    const char *id = nullptr;
    const char *object = nullptr;
    if (!reply || sd_bus_message_enter_container(reply.get(), 'v', "(so)") < 0 ||
        sd_bus_message_read(reply.get(), "(so)", &id, &object) < 0 || id == nullptr || object == nullptr) {
        return std::nullopt;
    }
    return NamedObject{id, object};
}

/// The session polkit takes for the process: its own, else its user's display session. Empty when
/// there is none; none when logind cannot be asked.
std::optional<std::string> sessionPathFor(BusConnection &bus, std::uint32_t pid, std::uint32_t uid) {
    if (const auto own =
            objectPath(bus.call(logind::name, logind::path, logind::manager, "GetSessionByPID", "u", pid))) {
        return own;
    }
    if (!lastErrorIs(bus, "org.freedesktop.login1.NoSessionForPID")) {
        return std::nullopt;
    }
    const auto user = objectPath(bus.call(logind::name, logind::path, logind::manager, "GetUser", "u", uid));
    if (!user) {
        return lastErrorIs(bus, "org.freedesktop.login1.NoSuchUser") ? std::optional<std::string>("")
                                                                     : std::nullopt;
    }
    const auto display = namedObjectProperty(bus, *user, logind::user, "Display");
    if (!display) {
        return std::nullopt;
    }
    return display->id.empty() ? std::string() : display->path;
}

} // namespace

std::optional<bool> logindSessionAtScreen(BusConnection &bus, std::uint32_t pid, std::uint32_t uid) {
    const auto path = sessionPathFor(bus, pid, uid);
    if (!path || path->empty()) {
        return path ? std::optional<bool>(false) : std::nullopt;
    }
    const auto active = bus.boolProperty(logind::name, path->c_str(), logind::session, "Active");
    const auto remote = bus.boolProperty(logind::name, path->c_str(), logind::session, "Remote");
    const auto seat = namedObjectProperty(bus, *path, logind::session, "Seat");
    if (!active || !remote || !seat) {
        return std::nullopt;
    }
    return *active && !*remote && !seat->id.empty();
}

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
