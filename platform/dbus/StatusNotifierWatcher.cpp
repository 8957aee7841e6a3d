/*
 * Reads the watcher's registered-item list and checks each entry against a process. A name in Qt's
 * form for that process counts only while it is owned. Other names under Qt's prefix are skipped.
 * Any remaining name is resolved to its owner's process id through the bus.
 */
#include "platform/dbus/StatusNotifierWatcher.h"

#include <charconv>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace pelimor::platform {

namespace {

/// The watcher's list; none when no watcher answers or it answers with something else.
std::optional<std::vector<std::string>> registeredItems(BusConnection &bus) {
    sd_bus_message *raw = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // Leaves the reply inside the property's variant, which must hold a list of texts.
    const int r = sd_bus_get_property(bus.get(), statusNotifierWatcher::name, statusNotifierWatcher::path,
                                      statusNotifierWatcher::interface, "RegisteredStatusNotifierItems",
                                      &error, &raw, "as");
    sd_bus_error_free(&error);
    const BusMessage reply(raw);
    if (r < 0) {
        return std::nullopt;
    }
    char **strv = nullptr;
    if (sd_bus_message_read_strv(reply.get(), &strv) < 0) {
        return std::nullopt;
    }
    std::vector<std::string> entries;
    // The strv comes back allocated, both the array and each text, so each text is freed once it
    // is copied and the array is freed after the loop.
    for (char **entry = strv; entry != nullptr && *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
        std::free(*entry);
    }
    std::free(strv);
    return entries;
}

std::optional<pid_t> ownerProcess(BusConnection &bus, const std::string &name) {
    sd_bus_creds *creds = nullptr;
    if (sd_bus_get_name_creds(bus.get(), name.c_str(), SD_BUS_CREDS_PID, &creds) < 0) {
        return std::nullopt;
    }
    pid_t pid = 0;
    const int r = sd_bus_creds_get_pid(creds, &pid);
    sd_bus_creds_unref(creds);
    // A failed pid lookup yields none, which never compares equal to a pid in the caller.
    return r < 0 ? std::nullopt : std::optional<pid_t>(pid);
}

bool hasOwner(BusConnection &bus, const std::string &name) {
    const BusMessage reply = bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "NameHasOwner", "s", name.c_str());
    int owned = 0;
    // A failed call or an unreadable reply counts as not owned.
    return reply && sd_bus_message_read(reply.get(), "b", &owned) >= 0 && owned != 0;
}

} // namespace

std::string_view statusNotifierEntryName(std::string_view entry) {
    // With no '/', find returns npos and substr keeps the whole entry, so a bare name comes back
    // unchanged; ":1.42/StatusNotifierItem" gives ":1.42".
    return entry.substr(0, entry.find('/'));
}

bool isQtStatusNotifierName(std::string_view name, pid_t pid) {
    if (!name.starts_with(statusNotifierWatcher::itemNamePrefix)) {
        return false;
    }
    name.remove_prefix(statusNotifierWatcher::itemNamePrefix.size());
    long long number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    // For pid 1234, "…Item-1234-1" parses 1234 and leaves "-1" for the count check;
    // "…Item-12345-1" fails on the number.
    if (error != std::errc() || end == name.data() || number != pid) {
        return false;
    }
    const std::string_view count = name.substr(static_cast<std::size_t>(end - name.data()));
    // The rest must be '-' followed by digits only, so "-", "-1a" and an empty rest all fail.
    return count.size() > 1 && count.front() == '-' &&
           count.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

std::optional<bool> statusNotifierWatcherListsProcess(BusConnection &bus, pid_t pid) {
    const std::optional<std::vector<std::string>> entries = registeredItems(bus);
    if (!entries) {
        return std::nullopt;
    }
    for (const std::string &entry : *entries) {
        const std::string name(statusNotifierEntryName(entry));
        // An entry that starts with '/' has no name before its path and cannot be resolved.
        if (name.empty()) {
            continue;
        }
        if (isQtStatusNotifierName(name, pid) && hasOwner(bus, name)) {
            return true;
        }
        // Another process's icon by Qt's name: no need to ask the bus whose it is.
        if (name.starts_with(statusNotifierWatcher::itemNamePrefix)) {
            continue;
        }
        if (ownerProcess(bus, name) == pid) {
            return true;
        }
    }
    return false;
}

std::optional<bool> SessionStatusNotifierItems::listsThisProcess() {
    std::optional<BusConnection> bus = BusConnection::open(BusKind::session, timeout);
    if (!bus) {
        return std::nullopt;
    }
    return statusNotifierWatcherListsProcess(*bus, ::getpid());
}

} // namespace pelimor::platform
