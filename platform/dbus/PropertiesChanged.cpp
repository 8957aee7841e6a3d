/*
 * Walks a PropertiesChanged body in its order: it skips the interface name, scans the keys of the
 * changed-properties dictionary, and only if the property is not among them goes on to the
 * invalidated list.
 */
#include "platform/dbus/PropertiesChanged.h"

#include <cstring>

namespace pelimor::platform {

bool propertiesChangedNames(sd_bus_message *message, const char *property) {
    if (sd_bus_message_skip(message, "s") < 0 || sd_bus_message_enter_container(message, 'a', "{sv}") <= 0) {
        return false;
    }
    bool found = false;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char *name = nullptr;
        if (sd_bus_message_read(message, "s", &name) < 0 || sd_bus_message_skip(message, "v") < 0 ||
            sd_bus_message_exit_container(message) < 0) {
            return false;
        }
        // Every entry is still read to its end and exited, because the dictionary must be left
        // cleanly before the invalidated list can be read.
        found = found || std::strcmp(name, property) == 0;
    }
    if (sd_bus_message_exit_container(message) < 0) {
        return false;
    }
    if (found) {
        return true;
    }
    if (sd_bus_message_enter_container(message, 'a', "s") <= 0) {
        return false;
    }
    const char *name = nullptr;
    // A read result of 0 marks the end of the list.
    while (sd_bus_message_read(message, "s", &name) > 0) {
        if (std::strcmp(name, property) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace pelimor::platform
