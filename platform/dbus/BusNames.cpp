/*
 * Builds D-Bus match-rule strings by concatenation; the two helpers fill in the standard
 * Properties interface and the bus daemon's own names.
 */
#include "platform/dbus/BusNames.h"

namespace pelimor::platform {

std::string signalMatch(const char *sender, const char *path, const char *interface, const char *member,
                        const char *arg0) {
    // For instance, nameOwnerChangedMatch("x") yields
    // type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='x'.
    std::string rule = std::string("type='signal',sender='") + sender + "',path='" + path + "',interface='" +
                       interface + "',member='" + member + "'";
    if (arg0 != nullptr) {
        rule += std::string(",arg0='") + arg0 + "'";
    }
    return rule;
}

std::string propertiesChangedMatch(const char *sender, const char *path, const char *interface) {
    return signalMatch(sender, path, "org.freedesktop.DBus.Properties", "PropertiesChanged", interface);
}

std::string nameOwnerChangedMatch(const char *name) {
    return signalMatch("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       "NameOwnerChanged", name);
}

} // namespace pelimor::platform
