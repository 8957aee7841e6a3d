#pragma once
// What the helper daemon does to the system's power management: hold system sleep off, put the
// machine to sleep now, and keep wake-ups of its own.
//
// Sleep is held off by a logind block lock on "sleep:idle:handle-lid-switch". The descriptor is the
// state: closing it cannot fail, and when the daemon dies the kernel closes it, so normal sleep
// comes back without anybody's help. logind ignores sleep locks for the lid switch unless the lock
// names "handle-lid-switch" itself, hence that element.
//
// Wake events are transient systemd timers with WakeSystem=true, not the RTC's "wakealarm" file.
// The RTC holds one alarm and no owner: writing it would silently replace whatever another program
// (or systemd itself, for its own WakeSystem timers) had set, and nothing would tell our alarm from
// theirs. systemd keeps any number of timers, programs the RTC for the nearest one, and a unit's
// name can say whose it is: "<owner>-<type>-<seconds since 1970>.timer", for instance
// "studio.marblequiver.pelimor-wake-1700000000.timer" (`systemctl list-timers` shows them). Only
// units whose name parses to our owner are ever stopped.
//
// Times are seconds since 1970; this layer does not know the core's date type.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelimor::platform {

/// The answer to one request. `notRun` says why when the request could not be made at all (no bus,
/// no logind, no systemd); a request that was made and refused has `ok` false and no text.
struct PowerResult {
    bool ok = false;
    std::optional<std::string> notRun;

    bool operator==(const PowerResult &) const = default;
};

/// One scheduled power event as the system lists it.
struct ScheduledPowerEvent {
    std::string scheduledBy;
    std::optional<double> time;
    std::optional<std::string> eventType;

    bool operator==(const ScheduledPowerEvent &) const = default;
};

class PowerControl {
public:
    virtual ~PowerControl() = default;

    /// Holds system sleep off (takes a fresh lock and only then drops an older one).
    virtual PowerResult disableSleep() = 0;
    /// Lets the system sleep normally again.
    virtual PowerResult enableSleep() = 0;
    /// Suspends the machine now.
    virtual PowerResult sleepNow() = 0;
    /// Whether the system still lists a lid-closed lock of the helper; none when it cannot be asked.
    virtual std::optional<bool> sleepDisabled() = 0;
    /// Whether the lid is closed; none when the machine has no lid or it cannot be read.
    virtual std::optional<bool> lidClosed() = 0;

    /// Schedules one event; true when the system took it.
    virtual bool schedulePowerEvent(double time, std::string_view owner, std::string_view eventType) = 0;
    /// Every scheduled event, whoever its owner; none when the list cannot be read.
    virtual std::optional<std::vector<ScheduledPowerEvent>> scheduledPowerEvents() = 0;
    /// Cancels the event with exactly this time, owner and type; true when it is gone.
    virtual bool cancelPowerEvent(double time, std::string_view owner, std::string_view eventType) = 0;
};

/// The timer unit that stands for one event: "<owner>-<type>-<whole seconds>.timer". Fractions of a
/// second are cut towards the past, so a wake-up never comes late.
std::string powerEventUnitName(double time, std::string_view owner, std::string_view eventType);

/// The event a unit name stands for; none when the name is not in that form. A name of the form with
/// seconds that do not read as a number gives an event without a time.
std::optional<ScheduledPowerEvent> powerEventFromUnitName(std::string_view unitName);

/// A systemd calendar expression for one moment, in UTC: "2023-11-14 22:13:20 UTC".
std::string utcCalendarExpression(double time);

} // namespace pelimor::platform
