#pragma once
// The interface between the application and the privileged helper daemon, declared once for both.
//
// Every operation returns nothing and answers through its reply callback, exactly once, in every
// case: failures travel as false (with an error text for setLidMode), never as an error of the link.
//
// On the wire it is a D-Bus interface on the system bus under the name `Pelimor::helperLabel`. The
// error text of SetLidMode, absent on success, is sent as the empty text (no real error text is
// empty).

#include <functional>
#include <optional>
#include <string>

namespace pelimor {

class PelimorHelperProtocol {
public:
    virtual ~PelimorHelperProtocol() = default;

    virtual void setLidMode(bool on,
                            std::function<void(bool ok, std::optional<std::string> error)> reply) = 0;
    /// Answers whether lid-closed mode is still on.
    virtual void heartbeat(std::function<void(bool on)> reply) = 0;
    virtual void sleepNow(std::function<void(bool ok)> reply) = 0;
    virtual void status(std::function<void(std::string version, bool on)> reply) = 0;
    /// `at` is the wake time in seconds since 1970.
    virtual void scheduleWake(double at, std::function<void(bool ok)> reply) = 0;
    virtual void cancelScheduledWake(std::function<void(bool ok)> reply) = 0;
};

/// Where and how the operations travel on the bus. Method names are D-Bus's upper camel case of the
/// operations; signatures are D-Bus type strings.
struct PelimorHelperBus {
    static constexpr const char *objectPath = "/studio/marblequiver/pelimor/helper";
    static constexpr const char *interface = "studio.marblequiver.pelimor.helper";

    static constexpr const char *setLidMode = "SetLidMode";                   ///< "b" → "bs"
    static constexpr const char *heartbeat = "Heartbeat";                     ///< "" → "b"
    static constexpr const char *sleepNow = "SleepNow";                       ///< "" → "b"
    static constexpr const char *status = "Status";                           ///< "" → "sb"
    static constexpr const char *scheduleWake = "ScheduleWake";               ///< "d" → "b"
    static constexpr const char *cancelScheduledWake = "CancelScheduledWake"; ///< "" → "b"
};

} // namespace pelimor
