#pragma once
// An in-memory PowerControl for tests: records every request and keeps a list of scheduled events
// in which the test can plant other owners' events.

#include "platform/power/PowerControl.h"

#include <algorithm>
#include <mutex>

namespace pelimor::platform {

class FakePowerControl final : public PowerControl {
public:
    /// Names of the requests in order: "disableSleep", "enableSleep", "sleepNow".
    std::vector<std::string> requests() const {
        std::lock_guard guard(mutex_);
        return requests_;
    }
    void clearRequests() {
        std::lock_guard guard(mutex_);
        requests_.clear();
    }

    // What the system does; change between calls.
    PowerResult disableResult{true, std::nullopt};
    PowerResult enableResult{true, std::nullopt};
    PowerResult sleepResult{true, std::nullopt};
    std::optional<bool> lid = false;
    bool scheduleSucceeds = true;
    bool listReadable = true;
    /// Owners whose events cannot be cancelled.
    std::vector<std::string> uncancellableOwners;
    std::vector<ScheduledPowerEvent> events;

    /// Whether the lock is held as the system would list it; `disableSleep` sets it on success,
    /// `enableSleep` clears it, and a test may clear it to play a lost lock.
    bool lockListed = false;

    PowerResult disableSleep() override {
        note("disableSleep");
        if (disableResult.ok) {
            lockListed = true;
        }
        return disableResult;
    }
    PowerResult enableSleep() override {
        note("enableSleep");
        lockListed = false;
        return enableResult;
    }
    PowerResult sleepNow() override {
        note("sleepNow");
        return sleepResult;
    }
    std::optional<bool> sleepDisabled() override { return lockListed; }
    std::optional<bool> lidClosed() override { return lid; }

    bool schedulePowerEvent(double time, std::string_view owner, std::string_view eventType) override {
        if (!scheduleSucceeds) {
            return false;
        }
        events.push_back({std::string(owner), time, std::string(eventType)});
        return true;
    }
    std::optional<std::vector<ScheduledPowerEvent>> scheduledPowerEvents() override {
        return listReadable ? std::optional(events) : std::nullopt;
    }
    bool cancelPowerEvent(double time, std::string_view owner, std::string_view eventType) override {
        if (std::find(uncancellableOwners.begin(), uncancellableOwners.end(), owner) !=
            uncancellableOwners.end()) {
            return false;
        }
        std::erase_if(events, [&](const ScheduledPowerEvent &event) {
            return event.time == time && event.scheduledBy == owner && event.eventType == eventType;
        });
        return true;
    }

private:
    void note(std::string request) {
        std::lock_guard guard(mutex_);
        requests_.push_back(std::move(request));
    }

    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

} // namespace pelimor::platform
