#pragma once
// One process, told apart from any later process that reuses its identifier: the hook tool names
// the agent process it serves this way, and the controller later asks whether that very process
// still runs.

#include "platform/proc/ProcessTable.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelimor {

struct ProcessIdentity {
    platform::ProcessID pid = 0;
    /// When it started, in clock ticks after boot: fixed for the life of the process and the same
    /// for every reader, where a wall-clock start time moves when the clock is set.
    std::uint64_t startTicks = 0;
    /// The pid namespace the identifier belongs to (the inode of "/proc/self/ns/pid"): a process in
    /// a container numbers its processes afresh, so its identifiers mean nothing outside it.
    std::uint64_t pidNamespace = 0;

    bool operator==(const ProcessIdentity &) const = default;

    /// The request header that carries the agent process from the hook tool to the listener, beside
    /// the payload. A request without it (an older hook tool, an agent not recognised) is served as
    /// before.
    static constexpr std::string_view header = "X-Pelimor-Agent-Process";

    /// "<pid>/<startTicks>/<pidNamespace>" in decimal.
    std::string headerValue() const;
    /// Exactly the form `headerValue` writes, with a pid above 1 (0 and 1 name no agent); none for
    /// anything else, so that a damaged value is treated like a missing one.
    static std::optional<ProcessIdentity> fromHeaderValue(std::string_view value);

    /// Process `pid` as `table` reads it now, in `pidNamespace`; none when its status is unreadable.
    static std::optional<ProcessIdentity> read(const platform::ProcessTable &table, platform::ProcessID pid,
                                               std::uint64_t pidNamespace);

    enum class Presence {
        alive,   ///< the same process still runs
        gone,    ///< verifiably ended: no process has the pid, another process has it now, or it is a zombie
        unknown, ///< cannot be told (unreadable, another user's, another pid namespace)
    };
    /// Whether this process still runs, as seen from `ownNamespace` with `table` and `isGone` (true
    /// only when the system says no process has a pid). A process read under its pid with another
    /// start is gone; one not readable is gone only when `isGone` says so.
    Presence presence(const platform::ProcessTable &table,
                      const std::function<bool(platform::ProcessID)> &isGone,
                      std::optional<std::uint64_t> ownNamespace) const;
};

} // namespace pelimor
