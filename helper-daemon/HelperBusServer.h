#pragma once
// Serves PelimorHelperProtocol on the system bus under `Pelimor::helperLabel`.
//
// Each method call is first checked against the client requirement and logind's sessions (the caller's
// user must have an active local one); a caller that fails either gets
// "org.freedesktop.DBus.Error.AccessDenied" and nothing runs. An admitted call gets exactly one
// reply: the operation's answer, or an error if the operation somehow gave none.
//
// One thread serves every connection, so calls from several clients are answered one after the
// other.

#include "PelimorCore/PelimorHelperProtocol.h"
#include "helper-daemon/ClientAdmission.h"
#include "platform/dbus/BusConnection.h"

#include <string>

namespace pelimor::helper {

class HelperBusServer {
public:
    HelperBusServer(platform::BusConnection &bus, PelimorHelperProtocol &service,
                    ClientRequirement requirement);
    ~HelperBusServer();
    HelperBusServer(const HelperBusServer &) = delete;
    HelperBusServer &operator=(const HelperBusServer &) = delete;

    /// Publishes the object and takes the bus name; on failure `error` says why.
    bool publish(std::string &error);
    /// Serves until the bus connection ends; answers why it ended.
    std::string run();

    /// Why the sender of `call` is not served; none when it is.
    std::optional<std::string> refusal(sd_bus_message *call) const;
    PelimorHelperProtocol &service() { return service_; }

private:
    platform::BusConnection &bus_;
    PelimorHelperProtocol &service_;
    ClientRequirement requirement_;
    sd_bus_slot *slot_ = nullptr;
};

} // namespace pelimor::helper
