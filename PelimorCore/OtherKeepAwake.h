#pragma once
// Other applications that keep the machine awake, so that the panel can name them when the machine
// does not sleep although Pelimor lets it.

#include "PelimorCore/util/Date.h"
#include "platform/dbus/LogindInhibitor.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace pelimor {

struct OtherKeepAwake {
    std::int32_t pid = 0;
    std::string appName;
    Date since;                      ///< when the lock was first seen
    std::optional<std::string> hint; ///< advice shown with the entry

    bool operator==(const OtherKeepAwake &) const = default;
};

/// Lists blocking logind locks on sleep or idle that other processes hold. logind does not say when
/// a lock was taken, so the scanner remembers when it first saw each one: a lock counts from the
/// first scan that lists it, and one that was already there at start-up needs the minimum age from
/// then on. Single owner; one thread.
class OtherKeepAwakeScanner {
public:
    /// The kinds of lock that keep the machine from sleeping; a lock naming any of them counts.
    static constexpr std::array<std::string_view, 2> sleepBlocking = {"sleep", "idle"};
    static constexpr std::string_view claudeHint = "Turn off Keep computer awake in Claude's settings.";

    /// `ownProcessID`: this process, whose own locks never count.
    OtherKeepAwakeScanner(platform::InhibitorListing &inhibitors, std::int32_t ownProcessID);
    OtherKeepAwakeScanner(const OtherKeepAwakeScanner &) = delete;
    OtherKeepAwakeScanner &operator=(const OtherKeepAwakeScanner &) = delete;

    /// The applications holding such a lock for at least `minimumAge` seconds, one entry per process
    /// with its earliest lock, oldest first. `appName` names a process as an application, or gives
    /// none to leave it out. Nothing readable gives an empty list.
    std::vector<OtherKeepAwake>
    scan(Date now, TimeInterval minimumAge,
         const std::function<std::optional<std::string>(std::int32_t pid)> &appName);

private:
    using LockKey =
        std::tuple<std::uint32_t, std::string, std::string, std::string, std::string, std::uint32_t>;

    platform::InhibitorListing &inhibitors_;
    std::int32_t ownProcessID_;
    std::map<LockKey, Date> firstSeen_;
};

} // namespace pelimor
