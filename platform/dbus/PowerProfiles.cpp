#include "platform/dbus/PowerProfiles.h"

namespace pelimor::platform {

std::optional<std::string> powerProfilesActiveProfile(BusConnection &bus) {
    struct Service {
        const char *name;
        const char *path;
    };
    static constexpr Service services[] = {
        {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles"},
        {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles"},
    };
    for (const Service &service : services) {
        if (auto profile = bus.stringProperty(service.name, service.path, service.name, "ActiveProfile")) {
            return profile;
        }
    }
    return std::nullopt;
}

} // namespace pelimor::platform
