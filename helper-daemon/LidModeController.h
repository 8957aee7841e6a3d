#pragma once
// The helper daemon's only stateful object: lid-closed mode under a heartbeat lease, sleep on
// request, and at most one wake event of its own.
//
// Lid-closed mode holds system sleep off (see platform/power/PowerControl.h). The application must
// renew the lease with a heartbeat; a watchdog on the controller's queue restores normal sleep once
// the lease is more than `heartbeatTimeout` old, and then suspends a machine whose lid is closed, so
// a crashed or hung application can never leave a closed laptop running in a bag.
//
// Every public operation runs its whole body on the controller's serial queue and blocks the caller
// until it is done; the watchdog fires on the same queue.

#include "PelimorCore/Pelimor.h"
#include "PelimorCore/util/Date.h"
#include "helper-daemon/SerialQueue.h"
#include "platform/power/PowerControl.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelimor::helper {

struct LidModeReply {
    bool ok = false;
    std::optional<std::string> error;

    bool operator==(const LidModeReply &) const = default;
};

class LidModeController {
public:
    struct Timing {
        /// How long the application may stay quiet before lid-closed mode lapses.
        TimeInterval heartbeatTimeout = HelperConfig::heartbeatTimeout;
        TimeInterval watchdogPeriod = 5;
        /// How far ahead a wake event may be set.
        TimeInterval longestWakeAhead = 366 * 24 * 3600;
    };

    /// `now` is read only on the controller's queue; `watchdog` is started by `start()`.
    LidModeController(platform::PowerControl &power, std::function<Date()> now,
                      std::unique_ptr<RepeatingTimer> watchdog, Timing timing);
    LidModeController(platform::PowerControl &power, std::function<Date()> now,
                      std::unique_ptr<RepeatingTimer> watchdog)
        : LidModeController(power, std::move(now), std::move(watchdog), Timing{}) {}
    ~LidModeController();
    LidModeController(const LidModeController &) = delete;
    LidModeController &operator=(const LidModeController &) = delete;

    /// Restores normal sleep, cancels our own wake events and starts the watchdog. Called once,
    /// before the daemon serves anybody.
    void start();

    bool isEnabled();
    LidModeReply setEnabled(bool on);
    /// Renews the lease; answers whether lid-closed mode is on.
    bool heartbeat();
    bool sleepNow();
    /// Replaces our wake event, if any, with one at `date`. Refuses a date that is not finite, is
    /// not in the future or is more than `longestWakeAhead` away, and then leaves our wake as it was.
    bool scheduleWake(Date date);
    bool cancelWake();

    /// When lid-closed mode was switched on; none while it is off.
    std::optional<Date> enabledAt();
    /// The date of the wake event this controller scheduled last, until its events are cancelled.
    std::optional<Date> scheduledWake();

private:
    bool cancelWakeLocked();
    void checkLease();
    void restore(bool forceSleepIfClosed);
    /// Turns a request's result into ok, logging a request that could not be made at all.
    static bool succeeded(std::string_view arguments, const platform::PowerResult &result);

    platform::PowerControl &power_;
    std::function<Date()> now_;
    Timing timing_;

    std::optional<Date> enabledAt_;
    Date lastHeartbeat_ = Date::distantPast();
    std::optional<Date> scheduledWake_;

    // Declared last: the watchdog stops first, then the queue finishes, before any field above goes.
    std::unique_ptr<SerialQueue> queue_;
    std::unique_ptr<RepeatingTimer> watchdog_;
};

} // namespace pelimor::helper
