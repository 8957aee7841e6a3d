#pragma once
// One process, told apart from any later process that reuses its identifier: the hook tool names
// the agent process it serves this way, and the controller later asks whether that very process
// still runs. Finding that agent process, from the hook tool's own place in the process tree or
// from the connection it made, lives here too.

#include "PelimorCore/AgentKind.h"
#include "platform/proc/ProcessTable.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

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

    /// An ancestor that the agent catalogue recognises.
    struct Ancestor {
        AgentKind agent;
        platform::ProcessID pid;
        bool operator==(const Ancestor &) const = default;
    };
    /// The parent and up to three further ancestors.
    static constexpr int ancestorsLookedAt = 4;
    /// The nearest of at most four ancestors, starting at `parent`, that the agent catalogue
    /// recognises (so the shell an agent runs its hooks through is passed over); none when none is,
    /// or when an ancestor cannot be inspected first.
    static std::optional<Ancestor> nearestAgent(const platform::ProcessTable &processes,
                                                platform::ProcessID parent);
};

/// The agent process behind a hook request, found from the connection it came on.
///
/// The hook tool names the agent process it serves, numbered in its own pid namespace. An agent in
/// a sandbox with a pid namespace of its own (bwrap --unshare-pid, a Flatpak terminal) names a
/// process that means nothing here, and one in a namespace that shares this /proc (unshare --pid
/// without a new /proc) names none at all, since the tool's parent number means another process
/// there. Either way its killed agent could never be told gone. The connection tells more: the
/// kernel's socket table gives the inode of the hook tool's socket, the descriptors under /proc the
/// process holding it, and from there the agent above it, as this namespace numbers it.
///
/// Finding the socket's holder reads processes' descriptors, which can take long on a busy machine,
/// so it is done off the listener's thread and only for the requests that need it; what it found
/// for a named process is kept, so that the same agent's later events need no search.
class ConnectionAgent {
public:
    /// The process holding the socket with inode `socket`, looking only at processes of `owner`;
    /// none when none is found.
    using HolderFinder = std::function<std::optional<platform::ProcessID>(std::uint64_t socket, uid_t owner)>;

    /// Kept agents, most recent last: an agent's events keep naming it for as long as it runs.
    static constexpr std::size_t kept = 64;

    ConnectionAgent(const platform::ProcessTable &processes, HolderFinder holderOf,
                    std::optional<std::uint64_t> ownNamespace);

    /// Whether the agent behind a request that named `named` must be found from its connection:
    /// nothing was named, or it was named in another namespace than this one. Cheap: asked on the
    /// listener's thread for every accepted request.
    static bool needed(const std::optional<ProcessIdentity> &named,
                       std::optional<std::uint64_t> ownNamespace);

    /// The agent process, numbered here, behind a request that named `named` and came from the
    /// socket with inode `peerSocket`, owned by `owner`; none when it cannot be found (no holder,
    /// no recognised agent above it, unreadable processes, or this namespace unknown).
    std::optional<ProcessIdentity> find(const std::optional<ProcessIdentity> &named, std::uint64_t peerSocket,
                                        uid_t owner);

    /// How many searches for a holder were made: for tests and benchmarks.
    std::size_t searches() const { return searches_; }

private:
    const platform::ProcessTable &processes_;
    HolderFinder holderOf_;
    std::optional<std::uint64_t> ownNamespace_;
    std::vector<std::pair<ProcessIdentity, ProcessIdentity>> found_;
    std::size_t searches_ = 0;
};

} // namespace pelimor
