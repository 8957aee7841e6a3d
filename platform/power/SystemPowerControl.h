#pragma once
// The system's power management on the system bus: systemd-logind for the lid-closed lock, the
// lid and suspending, systemd's manager for the wake timers (see PowerControl.h for why timers).
//
// Used from one thread at a time (the helper's serial queue), as its one bus connection requires.

#include "platform/dbus/BusConnection.h"
#include "platform/power/PowerControl.h"

#include <optional>
#include <string>

namespace pelimor::platform {

class SystemPowerControl final : public PowerControl {
public:
    SystemPowerControl() = default;
    SystemPowerControl(const SystemPowerControl &) = delete;
    SystemPowerControl &operator=(const SystemPowerControl &) = delete;

    PowerResult disableSleep() override;
    PowerResult enableSleep() override;
    PowerResult sleepNow() override;
    std::optional<bool> sleepDisabled() override;
    std::optional<bool> lidClosed() override;

    bool schedulePowerEvent(double time, std::string_view owner, std::string_view eventType) override;
    std::optional<std::vector<ScheduledPowerEvent>> scheduledPowerEvents() override;
    bool cancelPowerEvent(double time, std::string_view owner, std::string_view eventType) override;

    /// Whether the lid-closed lock is held by this object.
    bool holdsLock() const { return lock_.isOpen(); }

private:
    /// The connection, opened again when the last one broke; none when there is no system bus.
    BusConnection *bus();
    /// A failed call's result: not run when the peer or the bus was missing, refused otherwise.
    PowerResult failure(BusConnection &bus) const;

    std::optional<BusConnection> bus_;
    OwnedFd lock_;
};

} // namespace pelimor::platform
