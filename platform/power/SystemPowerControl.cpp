/*
 * Implements PowerControl over the system bus. Sleep is held off by keeping a logind inhibitor
 * descriptor in lock_, suspend and the lid state go through logind, and wake events are transient
 * systemd timers that the systemd manager creates, lists and stops. Every request first goes
 * through bus(), which reopens the connection once it has closed. failure() sorts a failed request
 * into one that never reached a service, which is reported with the bus error text, and one the
 * service refused. Event units are named by powerEventUnitName, so scheduling and cancelling with
 * the same time, owner and type address the same timer.
 */
#include "platform/power/SystemPowerControl.h"

#include "platform/dbus/BusNames.h"
#include "platform/dbus/LogindInhibitor.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

namespace pelimor::platform {
namespace {

constexpr const char *systemdName = "org.freedesktop.systemd1";
constexpr const char *systemdPath = "/org/freedesktop/systemd1";
constexpr const char *systemdManager = "org.freedesktop.systemd1.Manager";

// The notRun text used when no connection opens, or when the connection has no error text of its
// own.
constexpr std::string_view noBus = "no system bus";

/// D-Bus errors that mean the request never reached a service able to answer it.
bool isUnreachable(std::string_view error) {
    constexpr std::array names = {
        "org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
        "org.freedesktop.DBus.Error.NoReply",        "org.freedesktop.DBus.Error.Disconnected",
        "org.freedesktop.DBus.Error.NoServer",       "org.freedesktop.DBus.Error.Timeout",
    };
    // Names are matched as prefixes, so any message text after the error name does not change the
    // outcome.
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view name) { return error.starts_with(name); });
}

/// One call built by hand, with the connection's time-out; empty on failure, `error` then says why.
BusMessage send(BusConnection &bus, sd_bus_message *message, std::string &error) {
    sd_bus_message *reply = nullptr;
    sd_bus_error busError = SD_BUS_ERROR_NULL;
    // sd_bus_call takes microseconds, so a 25 s time-out becomes 25000000.
    const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(bus.timeout()).count();
    const int r = sd_bus_call(bus.get(), message, static_cast<std::uint64_t>(usec), &busError, &reply);
    if (r < 0) {
        // When the peer answered with an error, this is its name and message; otherwise it is the
        // errno text of the negative return, such as the text for ETIMEDOUT.
        error = sd_bus_error_is_set(&busError)
                    ? std::string(busError.name) + ": " + (busError.message ? busError.message : "")
                    : std::string(std::strerror(-r));
        // Freeing an error that was never set does nothing, so it is freed on both paths.
        sd_bus_error_free(&busError);
        return {};
    }
    sd_bus_error_free(&busError);
    return BusMessage(reply);
}

/// The StartTransientUnit request for a timer that wakes the machine at `time` and then runs a
/// service that does nothing: the wake-up is the whole job. The timer unloads once it has elapsed.
int appendTransientTimer(sd_bus_message *m, const std::string &timer, const std::string &service,
                         const std::string &calendar, const std::string &description) {
    // Mode "fail" makes systemd refuse the start job when it would conflict with a job already
    // queued.
    int r = sd_bus_message_append(m, "ss", timer.c_str(), "fail");
    if (r < 0) {
        return r;
    }
    // Timer properties: one OnCalendar entry, WakeSystem so the real-time clock is programmed,
    // RemainAfterElapse false so the unit unloads once it fires, and AccuracyUSec of 1000000 µs,
    // which narrows systemd's default one-minute window to one second.
    r = sd_bus_message_open_container(m, 'a', "(sv)");
    if (r < 0) {
        return r;
    }
    // The timer starts the service of its own name, which travels with it as an auxiliary unit.
    r = sd_bus_message_append(m, "(sv)(sv)(sv)(sv)(sv)", "Description", "s", description.c_str(),
                              "TimersCalendar", "a(ss)", 1, "OnCalendar", calendar.c_str(), "WakeSystem", "b",
                              1, "RemainAfterElapse", "b", 0, "AccuracyUSec", "t", std::uint64_t{1000000});
    if (r < 0) {
        return r;
    }
    r = sd_bus_message_close_container(m);
    if (r < 0) {
        return r;
    }
    // There is one auxiliary unit, a service whose ExecStart runs /bin/true with argv
    // ["/bin/true"]; the trailing 0 means a failed exit is not ignored.
    r = sd_bus_message_open_container(m, 'a', "(sa(sv))");
    if (r < 0) {
        return r;
    }
    r = sd_bus_message_append(m, "(sa(sv))", service.c_str(), 2, "Description", "s", description.c_str(),
                              "ExecStart", "a(sasb)", 1, "/bin/true", 1, "/bin/true", 0);
    if (r < 0) {
        return r;
    }
    return sd_bus_message_close_container(m);
}

} // namespace

// The connection is opened on first use and again after the old one closed; the result is null
// only when opening fails.
BusConnection *SystemPowerControl::bus() {
    if (!bus_ || !bus_->isOpen()) {
        bus_ = BusConnection::open(BusKind::system);
    }
    return bus_ ? &*bus_ : nullptr;
}

// NameHasNoOwner gives notRun with that error text. AccessDenied on an open bus gives ok false
// with no text. A closed bus with no error text gives "no system bus".
PowerResult SystemPowerControl::failure(BusConnection &bus) const {
    if (!bus.isOpen() || isUnreachable(bus.lastError())) {
        return {false, bus.lastError().empty() ? std::string(noBus) : bus.lastError()};
    }
    return {false, std::nullopt};
}

PowerResult SystemPowerControl::disableSleep() {
    BusConnection *connection = bus();
    if (connection == nullptr) {
        return {false, std::string(noBus)};
    }
    std::optional<OwnedFd> lock = logindInhibit(*connection, LidSwitchLock::what, LidSwitchLock::who,
                                                LidSwitchLock::why, LidSwitchLock::mode);
    if (!lock) {
        // On failure lock_ is left as it was, so an earlier lock keeps sleep held off.
        return failure(*connection);
    }
    // The new lock stands before the old one goes, so sleep is never let through in between.
    lock_ = std::move(*lock);
    return {true, std::nullopt};
}

PowerResult SystemPowerControl::enableSleep() {
    // This succeeds with no lock held and needs no bus.
    lock_.reset();
    return {true, std::nullopt};
}

PowerResult SystemPowerControl::sleepNow() {
    BusConnection *connection = bus();
    if (connection == nullptr) {
        return {false, std::string(noBus)};
    }
    // The argument is interactive = false, so logind does not ask the user for authorisation.
    if (!connection->call(logind::name, logind::path, logind::manager, "Suspend", "b", 0)) {
        return failure(*connection);
    }
    return {true, std::nullopt};
}

std::optional<bool> SystemPowerControl::sleepDisabled() {
    BusConnection *connection = bus();
    if (connection == nullptr) {
        return std::nullopt;
    }
    // The answer comes from logind's current list rather than from lock_, so it shows what logind
    // still holds.
    const auto inhibitors = logindListInhibitors(*connection);
    if (!inhibitors) {
        return std::nullopt;
    }
    return std::any_of(inhibitors->begin(), inhibitors->end(), isLidSwitchLock);
}

std::optional<bool> SystemPowerControl::lidClosed() {
    BusConnection *connection = bus();
    // None both when there is no bus and when logind gives no answer.
    return connection != nullptr ? logindLidClosed(*connection) : std::nullopt;
}

bool SystemPowerControl::schedulePowerEvent(double time, std::string_view owner, std::string_view eventType) {
    BusConnection *connection = bus();
    if (connection == nullptr) {
        return false;
    }
    const std::string timer = powerEventUnitName(time, owner, eventType);
    // "x-wake-5.timer" gives "x-wake-5.service", the unit this timer starts because the two names
    // match.
    const std::string service =
        timer.substr(0, timer.size() - std::string_view(".timer").size()) + ".service";
    const std::string description = "Pelimor " + std::string(eventType) + " event of " + std::string(owner);
    sd_bus_message *raw = nullptr;
    if (sd_bus_message_new_method_call(connection->get(), &raw, systemdName, systemdPath, systemdManager,
                                       "StartTransientUnit") < 0) {
        return false;
    }
    // request owns the message from here on, so the early returns below release it.
    BusMessage request(raw);
    if (appendTransientTimer(raw, timer, service, utcCalendarExpression(time), description) < 0) {
        return false;
    }
    std::string error;
    return static_cast<bool>(send(*connection, raw, error));
}

std::optional<std::vector<ScheduledPowerEvent>> SystemPowerControl::scheduledPowerEvents() {
    BusConnection *connection = bus();
    if (connection == nullptr) {
        return std::nullopt;
    }
    sd_bus_message *raw = nullptr;
    if (sd_bus_message_new_method_call(connection->get(), &raw, systemdName, systemdPath, systemdManager,
                                       "ListUnitsByPatterns") < 0) {
        return std::nullopt;
    }
    BusMessage request(raw);
    // The arguments are an empty state filter and the single pattern "*.timer", so every loaded
    // timer is listed, whoever owns it.
    if (sd_bus_message_append(raw, "as", 0) < 0 || sd_bus_message_append(raw, "as", 1, "*.timer") < 0) {
        return std::nullopt;
    }
    std::string error;
    BusMessage reply = send(*connection, raw, error);
    if (!reply) {
        return std::nullopt;
    }
    sd_bus_message *m = reply.get();
    // Each element is a ten-field unit tuple; only the name is used.
    if (sd_bus_message_enter_container(m, 'a', "(ssssssouso)") < 0) {
        return std::nullopt;
    }
    std::vector<ScheduledPowerEvent> events;
    for (;;) {
        const char *name = nullptr, *description = nullptr, *load = nullptr, *active = nullptr,
                   *sub = nullptr, *following = nullptr, *unitPath = nullptr, *jobType = nullptr,
                   *jobPath = nullptr;
        std::uint32_t jobId = 0;
        const int r = sd_bus_message_read(m, "(ssssssouso)", &name, &description, &load, &active, &sub,
                                          &following, &unitPath, &jobId, &jobType, &jobPath);
        // A read error drops the whole list instead of returning part of it; r == 0 marks the end
        // of the array.
        if (r < 0) {
            return std::nullopt;
        }
        if (r == 0) {
            break;
        }
        // Timers whose names are not in the <owner>-<type>-<seconds>.timer form are skipped.
        if (auto event = powerEventFromUnitName(name)) {
            events.push_back(std::move(*event));
        }
    }
    return events;
}

bool SystemPowerControl::cancelPowerEvent(double time, std::string_view owner, std::string_view eventType) {
    BusConnection *connection = bus();
    if (connection == nullptr) {
        return false;
    }
    const std::string timer = powerEventUnitName(time, owner, eventType);
    // Mode "replace" lets the stop job replace any start job of this unit that is still queued.
    if (connection->call(systemdName, systemdPath, systemdManager, "StopUnit", "ss", timer.c_str(),
                         "replace")) {
        return true;
    }
    // A timer that elapsed or was stopped meanwhile is as cancelled as it can be.
    return connection->lastError().starts_with("org.freedesktop.systemd1.NoSuchUnit");
}

} // namespace pelimor::platform
