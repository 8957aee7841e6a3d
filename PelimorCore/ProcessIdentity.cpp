/*
 * Identifies a process by pid, start ticks and pid namespace, so a later process that reuses the
 * pid is told apart. It writes this triple as a slash-separated header value and parses it back,
 * rejecting anything else. presence judges whether that same process still runs, but only from the
 * namespace it was recorded in. nearestAgent walks up the parent chain to the first ancestor the
 * agent catalogue recognises. ConnectionAgent starts that walk from the parent of whoever holds a
 * connection's socket, and keeps answers for named identities in a list capped at `kept`.
 */
#include "PelimorCore/ProcessIdentity.h"

#include "PelimorCore/AgentCatalog.h"
#include "PelimorCore/util/Text.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace pelimor {
namespace {

// Decimal digits only, the whole piece, no sign and no leading blank: a value we wrote ourselves.
template <typename Number> std::optional<Number> decimal(std::string_view text) {
    // The 20-character cap fits the largest 64-bit value, and requiring a leading digit rejects a
    // minus sign, which from_chars would take when Number is signed.
    if (text.empty() || text.size() > 20 || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // An out-of-range value fails here, and so does trailing text: "12x" stops at 'x', short of
    // the end.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::string ProcessIdentity::headerValue() const {
    // For example, pid 4242, ticks 99 and namespace 7 give "4242/99/7".
    return std::to_string(pid) + "/" + std::to_string(startTicks) + "/" + std::to_string(pidNamespace);
}

std::optional<ProcessIdentity> ProcessIdentity::fromHeaderValue(std::string_view value) {
    const std::size_t first = value.find('/');
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t second = value.find('/', first + 1);
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    const auto pid = decimal<platform::ProcessID>(value.substr(0, first));
    // A third slash stays in the last piece, which then fails `decimal`, so "1/2/3/4" is rejected.
    const auto ticks = decimal<std::uint64_t>(value.substr(first + 1, second - first - 1));
    const auto pidNamespace = decimal<std::uint64_t>(value.substr(second + 1));
    if (!pid || !ticks || !pidNamespace || *pid <= 1) {
        return std::nullopt;
    }
    return ProcessIdentity{*pid, *ticks, *pidNamespace};
}

std::optional<ProcessIdentity> ProcessIdentity::read(const platform::ProcessTable &table,
                                                     platform::ProcessID pid, std::uint64_t pidNamespace) {
    const std::optional<platform::ProcessStatus> status = table.status(pid);
    // A status without start ticks could not tell a reused pid apart, so no identity with zero
    // ticks is made.
    if (!status || !status->startTicks) {
        return std::nullopt;
    }
    return ProcessIdentity{pid, *status->startTicks, pidNamespace};
}

ProcessIdentity::Presence ProcessIdentity::presence(const platform::ProcessTable &table,
                                                    const std::function<bool(platform::ProcessID)> &isGone,
                                                    std::optional<std::uint64_t> ownNamespace) const {
    // Identifiers of another namespace name other processes here, or none at all.
    if (!ownNamespace || *ownNamespace != pidNamespace || pid <= 1) {
        // An unknown own namespace also gives unknown, since no comparison is possible.
        return Presence::unknown;
    }
    if (const std::optional<platform::ProcessStatus> status = table.status(pid);
        status && status->startTicks) {
        // A zombie has ended; its entry stays only until its parent collects it, which a hung
        // or careless parent may never do.
        return *status->startTicks == startTicks && !status->zombie ? Presence::alive : Presence::gone;
    }
    // Unreadable: ended, or hidden from us (another user's under a restricted /proc). Only the
    // system's word that no such process exists counts.
    return isGone && isGone(pid) ? Presence::gone : Presence::unknown;
}

std::optional<ProcessIdentity::Ancestor>
ProcessIdentity::nearestAgent(const platform::ProcessTable &processes, platform::ProcessID parent) {
    platform::ProcessID pid = parent;
    // `looked` caps the walk at four inspected processes; reaching pid 1 or 0 ends it without a
    // match.
    for (int looked = 0; looked < ancestorsLookedAt && pid > 1; ++looked) {
        const std::optional<std::string> executable = processes.executable(pid);
        if (!executable) {
            return std::nullopt;
        }
        // Arguments are passed as a callable so they are read only if the catalogue asks for them.
        const auto found = AgentCatalog::agent(lastPathComponent(*executable),
                                               [&processes, pid] { return processes.arguments(pid); });
        if (found) {
            return Ancestor{*found, pid};
        }
        const std::optional<platform::ProcessID> next = processes.parent(pid);
        if (!next) {
            return std::nullopt;
        }
        pid = *next;
    }
    return std::nullopt;
}

ConnectionAgent::ConnectionAgent(const platform::ProcessTable &processes, HolderFinder holderOf,
                                 std::optional<std::uint64_t> ownNamespace)
    : processes_(processes), holderOf_(std::move(holderOf)), ownNamespace_(ownNamespace) {}

bool ConnectionAgent::needed(const std::optional<ProcessIdentity> &named,
                             std::optional<std::uint64_t> ownNamespace) {
    // An unknown own namespace never asks for a search, because the result could not be numbered
    // here.
    return ownNamespace && (!named || named->pidNamespace != *ownNamespace);
}

std::optional<ProcessIdentity> ConnectionAgent::find(const std::optional<ProcessIdentity> &named,
                                                     std::uint64_t peerSocket, uid_t owner) {
    if (!needed(named, ownNamespace_) || peerSocket == 0 || !holderOf_) {
        return std::nullopt;
    }
    if (named) {
        // A hit does not move its entry, so eviction follows insertion order rather than last use.
        const auto seen = std::find_if(found_.begin(), found_.end(),
                                       [&named](const auto &entry) { return entry.first == *named; });
        if (seen != found_.end()) {
            return seen->second;
        }
    }
    // Counted before the holder lookup, so searches that find nothing are counted too.
    ++searches_;
    const std::optional<platform::ProcessID> hookTool = holderOf_(peerSocket, owner);
    if (!hookTool) {
        return std::nullopt;
    }
    const std::optional<platform::ProcessID> parent = processes_.parent(*hookTool);
    if (!parent) {
        return std::nullopt;
    }
    // The same walk the hook tool made in its own namespace: the hook runner's shell, the agent.
    const std::optional<ProcessIdentity::Ancestor> agent = ProcessIdentity::nearestAgent(processes_, *parent);
    if (!agent) {
        return std::nullopt;
    }
    // `needed` already ensured `ownNamespace_` holds a value.
    std::optional<ProcessIdentity> seen = ProcessIdentity::read(processes_, agent->pid, *ownNamespace_);
    if (seen && named) {
        found_.emplace_back(*named, *seen);
        // Adding a 65th entry drops the oldest at the front, keeping the list at `kept`.
        if (found_.size() > kept) {
            found_.erase(found_.begin());
        }
    }
    return seen;
}

} // namespace pelimor
