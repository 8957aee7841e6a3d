/*
 * Wires the daemon together in a fixed order: start the controller, check the client rule, open
 * the system bus, build the service and server over the controller, then serve until the bus ends.
 */
#include "helper-daemon/HelperDaemon.h"

#include "helper-daemon/HelperBusServer.h"
#include "helper-daemon/HelperService.h"
#include "platform/log/SystemLog.h"
#include "platform/power/SystemPowerControl.h"
#include "platform/time/SystemClock.h"

#include <cstdio>

namespace pelimor::helper {

int runHelperDaemon(const HelperDaemonSettings &settings) {
    platform::SystemPowerControl power;
    // Declared before the service and server that refer to it, so it is destroyed after them.
    LidModeController controller(
        power, [] { return Date::fromSince1970(platform::wallClockNow()); },
        std::make_unique<ThreadRepeatingTimer>(), settings.timing);
    // Before anything else, also when the helper then refuses to serve: lid-closed mode or a wake
    // event from an earlier run never outlives that run.
    controller.start();

    const auto requirement =
        clientRequirement(settings.teamID, settings.clientExecutable, settings.clientMustBeRootOwned);
    if (!requirement) {
        platform::systemLog("Pelimor helper: no team identifier on a release build; refusing to serve");
        // This status differs from the 1 used for bus failures, so a missing team identifier can
        // be told apart.
        return refusedToServeStatus;
    }

    auto bus = platform::BusConnection::open(platform::BusKind::system);
    if (!bus) {
        std::fprintf(stderr, "pelimor-helper: cannot connect to the system bus\n");
        return 1;
    }
    HelperService service(controller);
    HelperBusServer server(*bus, service, *requirement);
    std::string error;
    if (!server.publish(error)) {
        std::fprintf(stderr, "pelimor-helper: %s\n", error.c_str());
        return 1;
    }
    // run() returns only when the connection ends, so reaching this point is always a failure.
    const std::string ended = server.run();
    std::fprintf(stderr, "pelimor-helper: %s\n", ended.c_str());
    return 1;
}

} // namespace pelimor::helper
