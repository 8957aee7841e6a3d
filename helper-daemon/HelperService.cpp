/*
 * Forwards each protocol call to the controller and calls its reply once, before returning, with
 * the controller's answer; nothing is kept here.
 */
#include "helper-daemon/HelperService.h"

namespace pelimor::helper {

void HelperService::setLidMode(bool on,
                               std::function<void(bool ok, std::optional<std::string> error)> reply) {
    LidModeReply result = controller_.setEnabled(on);
    reply(result.ok, std::move(result.error));
}

void HelperService::heartbeat(std::function<void(bool on)> reply) {
    reply(controller_.heartbeat());
}

void HelperService::sleepNow(std::function<void(bool ok)> reply) {
    reply(controller_.sleepNow());
}

void HelperService::status(std::function<void(std::string version, bool on)> reply) {
    reply(std::string(HelperConfig::version), controller_.isEnabled());
}

void HelperService::scheduleWake(double at, std::function<void(bool ok)> reply) {
    // The double is read as seconds since 1970; the controller checks that it is finite and in
    // range.
    reply(controller_.scheduleWake(Date::fromSince1970(at)));
}

void HelperService::cancelScheduledWake(std::function<void(bool ok)> reply) {
    reply(controller_.cancelWake());
}

} // namespace pelimor::helper
