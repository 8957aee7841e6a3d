#pragma once
// systemd-logind's inhibitor locks and lid state on the system bus.
//
// A lock is a file descriptor that logind hands out: the lock holds exactly as long as the
// descriptor stays open in any process, so a crash or kill releases it without our help.

#include "platform/dbus/BusConnection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelimor::platform {

/// One row of logind's ListInhibitors.
struct LogindInhibitor {
    std::string what; ///< colon-separated kinds: "sleep", "idle", "shutdown", "handle-lid-switch", …
    std::string who;
    std::string why;
    std::string mode; ///< "block" or "delay"
    std::uint32_t uid = 0;
    std::uint32_t pid = 0;

    bool operator==(const LogindInhibitor &) const = default;
};

/// The lock the helper daemon holds while lid-closed mode is on. logind ignores sleep locks for the
/// lid switch unless the lock names "handle-lid-switch" itself, so lid-closed mode needs this one
/// lock rather than the application's ordinary sleep lock. The application reads "sleep disabled"
/// as: such a lock is listed.
struct LidSwitchLock {
    static constexpr std::string_view what = "sleep:idle:handle-lid-switch";
    static constexpr std::string_view who = "studio.marblequiver.pelimor.helper";
    static constexpr std::string_view why = "Pelimor lid-closed mode";
    static constexpr std::string_view mode = "block";
};

/// Whether a colon-separated `what` list names `kind` as one of its elements.
bool inhibitorWhatIncludes(std::string_view what, std::string_view kind);

/// A blocking lock held by the helper daemon under its label that covers the lid switch.
bool isLidSwitchLock(const LogindInhibitor &inhibitor);

/// Takes a lock; none when logind is unreachable or refuses.
std::optional<OwnedFd> logindInhibit(BusConnection &bus, std::string_view what, std::string_view who,
                                     std::string_view why, std::string_view mode);

/// Every lock logind knows of, any process's; none when logind cannot be asked.
std::optional<std::vector<LogindInhibitor>> logindListInhibitors(BusConnection &bus);

/// logind's LidClosed; none when logind or the property is not there.
std::optional<bool> logindLidClosed(BusConnection &bus);

/// The list of locks behind an interface, so that readers of it can be tried with a fixed list.
class InhibitorListing {
public:
    virtual ~InhibitorListing() = default;
    virtual std::optional<std::vector<LogindInhibitor>> listInhibitors() = 0;
};

/// The system bus's logind, on a connection kept between listings: opening one costs the bus a
/// handshake and a Hello every few seconds. A connection whose bus went away, or whose listing
/// failed, is closed, so that the next listing starts on a fresh one and never inherits a broken
/// one's state. One thread at a time.
class SystemInhibitorListing final : public InhibitorListing {
public:
    std::optional<std::vector<LogindInhibitor>> listInhibitors() override;

private:
    std::optional<BusConnection> bus_;
};

} // namespace pelimor::platform
