/*
 * Keeps lid-closed mode, the heartbeat lease and the controller's own wake event. Every state
 * change and power request runs as work on the serial queue. Public calls wrap their body in
 * queue_->sync, the watchdog posts checkLease with async, and cancelWakeLocked, checkLease and
 * restore assume they already run on the queue. start() must run before serving so that a lock or
 * wake left from an earlier run is undone.
 */
#include "helper-daemon/LidModeController.h"

#include "platform/log/SystemLog.h"

#include <cmath>
#include <cstdio>

namespace pelimor::helper {
namespace {

// What each request asks of logind; the log lines name it.
constexpr std::string_view sleepOffArguments = "taking the lid-switch sleep lock";
constexpr std::string_view sleepOnArguments = "releasing the lid-switch sleep lock";
constexpr std::string_view sleepNowArguments = "suspending";

constexpr std::string_view wakeEventType = "wake";

} // namespace

LidModeController::LidModeController(platform::PowerControl &power, std::function<Date()> now,
                                     std::unique_ptr<RepeatingTimer> watchdog, Timing timing)
    : power_(power), now_(std::move(now)), timing_(timing), queue_(std::make_unique<SerialQueue>()),
      watchdog_(std::move(watchdog)) {}

// The watchdog goes first so it cannot post to a queue that is gone; the queue then runs the work
// already queued while the fields that work touches still exist.
LidModeController::~LidModeController() {
    watchdog_.reset();
    queue_.reset();
}

bool LidModeController::succeeded(std::string_view arguments, const platform::PowerResult &result) {
    // Only a request that could not be made is logged; one that ran and failed just answers false.
    if (result.notRun) {
        platform::systemLog("Pelimor helper: " + std::string(arguments) + " failed: " + *result.notRun);
    }
    return result.ok;
}

void LidModeController::start() {
    queue_->sync([this] {
        succeeded(sleepOnArguments, power_.enableSleep());
        cancelWakeLocked();
    });
    if (watchdog_) {
        // The timer thread only posts checkLease, so it never blocks on a busy queue, and the
        // lease is checked in turn with every other operation.
        watchdog_->start(timing_.watchdogPeriod, [this] { queue_->async([this] { checkLease(); }); });
    }
}

bool LidModeController::isEnabled() {
    return queue_->sync([this] { return enabledAt_.has_value(); });
}

std::optional<Date> LidModeController::enabledAt() {
    return queue_->sync([this] { return enabledAt_; });
}

std::optional<Date> LidModeController::scheduledWake() {
    return queue_->sync([this] { return scheduledWake_; });
}

LidModeReply LidModeController::setEnabled(bool on) {
    return queue_->sync([this, on]() -> LidModeReply {
        if (on) {
            // The lease starts with the request, whatever comes of it.
            lastHeartbeat_ = now_();
            if (!succeeded(sleepOffArguments, power_.disableSleep())) {
                return {false, "taking the lid-switch sleep lock failed"};
            }
            // A repeated switch-on keeps the first date, and a failed one leaves enabledAt_ as it
            // was.
            if (!enabledAt_) {
                enabledAt_ = now_();
            }
            return {true, std::nullopt};
        }
        // Off counts as off even if the system refuses, so the watchdog never retries a switch-off.
        enabledAt_.reset();
        if (!succeeded(sleepOnArguments, power_.enableSleep())) {
            return {false, "releasing the lid-switch sleep lock failed"};
        }
        return {true, std::nullopt};
    });
}

bool LidModeController::heartbeat() {
    return queue_->sync([this] {
        lastHeartbeat_ = now_();
        // Something else (a restarted logind, say) may have dropped the lock behind our back.
        if (enabledAt_ && power_.sleepDisabled() == false) {
            succeeded(sleepOffArguments, power_.disableSleep());
        }
        return enabledAt_.has_value();
    });
}

bool LidModeController::sleepNow() {
    return queue_->sync([this] { return succeeded(sleepNowArguments, power_.sleepNow()); });
}

bool LidModeController::scheduleWake(Date date) {
    return queue_->sync([this, date] {
        // A refused date changes nothing: the wake already set stays, so a bad request cannot
        // silently take away the wake before a usage-limit reset.
        const Date now = now_();
        // With longestWakeAhead at 366 days (31,622,400 s) and now at 1,000, a date of 1,000 or
        // NaN is refused and so is 31,623,401, while 31,623,400 is accepted.
        if (!std::isfinite(date.secondsSince1970) || date <= now || date - now > timing_.longestWakeAhead) {
            return false;
        }
        // Our old event is cancelled first, so at most one wake of ours is set.
        cancelWakeLocked();
        if (!power_.schedulePowerEvent(date.secondsSince1970, HelperConfig::wakeEventID, wakeEventType)) {
            return false;
        }
        scheduledWake_ = date;
        return true;
    });
}

bool LidModeController::cancelWake() {
    return queue_->sync([this] { return cancelWakeLocked(); });
}

bool LidModeController::cancelWakeLocked() {
    // Forgotten before the system is asked, so scheduledWake() reads none even if cancelling
    // fails.
    scheduledWake_.reset();
    const auto events = power_.scheduledPowerEvents();
    if (!events) {
        return true;
    }
    bool result = true;
    for (const platform::ScheduledPowerEvent &event : *events) {
        // Other owners' events are never touched.
        if (event.scheduledBy != HelperConfig::wakeEventID) {
            continue;
        }
        // Cancelling needs the event's time and type, so an entry missing either is skipped.
        if (!event.time || !event.eventType) {
            continue;
        }
        // One failure does not stop the loop; the remaining events are still cancelled and the
        // answer becomes false.
        if (!power_.cancelPowerEvent(*event.time, HelperConfig::wakeEventID, *event.eventType)) {
            result = false;
        }
    }
    return result;
}

void LidModeController::checkLease() {
    if (!enabledAt_) {
        return;
    }
    const TimeInterval quiet = now_() - lastHeartbeat_;
    // The comparison is strict: with a 30 s timeout and the last heartbeat at 100 s, a check at
    // 130 s keeps the mode and one at 131 s ends it. The lapse is noticed up to one watchdog
    // period late.
    if (quiet > timing_.heartbeatTimeout) {
        char line[128];
        std::snprintf(line, sizeof line, "Pelimor helper: app quiet for %.0fs, restoring sleep", quiet);
        platform::systemLog(line);
        // Cleared before restoring, as in a switch-off, so later checks do not retry a refused
        // release.
        enabledAt_.reset();
        restore(true);
    }
}

void LidModeController::restore(bool forceSleepIfClosed) {
    succeeded(sleepOnArguments, power_.enableSleep());
    if (forceSleepIfClosed && power_.lidClosed() == true) {
        succeeded(sleepNowArguments, power_.sleepNow());
    }
}

} // namespace pelimor::helper
