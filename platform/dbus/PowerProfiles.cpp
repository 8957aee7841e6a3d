/*
 * Asks each power-profiles-daemon name, newest first, for ActiveProfile and returns the first
 * answer it gets.
 */
#include "platform/dbus/PowerProfiles.h"

namespace pelimor::platform {

ActiveProfile powerProfilesActiveProfile(BusConnection &bus) {
    bool notRunning = true;
    for (const PowerProfilesService &service : powerProfilesServices) {
        if (auto profile = bus.stringProperty(service.name, service.path, service.name, "ActiveProfile")) {
            return {.profile = std::move(profile)};
        }
        // notRunning stays true only while every name failed with the no-owner error, so a daemon
        // that fails to answer is not reported as absent.
        notRunning = notRunning && bus.lastErrorIsNoOwner();
    }
    return {.notRunning = notRunning};
}

} // namespace pelimor::platform
