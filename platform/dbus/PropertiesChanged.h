#pragma once
// Reading the org.freedesktop.DBus.Properties.PropertiesChanged notices that services send when
// their properties change.

#include <systemd/sd-bus.h>

namespace pelimor::platform {

/// Whether a PropertiesChanged message ("sa{sv}as"), read from its start, names `property` among the
/// changed or the invalidated properties; a service may announce a change either way. Leaves the
/// message read part-way.
bool propertiesChangedNames(sd_bus_message *message, const char *property);

} // namespace pelimor::platform
