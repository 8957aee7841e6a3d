/*
 * Finds logind locks held by other processes that block sleep, and reports them per application.
 * Each scan lists the inhibitors and skips this process's own locks, non-blocking ones and
 * lid-switch locks. It dates each remaining lock by the first scan that saw it, through
 * firstSeen_. Locks that are old enough and have a name become entries, keeping each process's
 * earliest lock, sorted oldest first.
 */
#include "PelimorCore/OtherKeepAwake.h"

#include <algorithm>

namespace pelimor {
namespace {

bool blocksSleep(const platform::LogindInhibitor &inhibitor) {
    // Only block mode counts, and a `what` naming several kinds counts when any one of them is
    // sleep or idle.
    return inhibitor.mode == "block" &&
           std::any_of(
               OtherKeepAwakeScanner::sleepBlocking.begin(), OtherKeepAwakeScanner::sleepBlocking.end(),
               [&](std::string_view kind) { return platform::inhibitorWhatIncludes(inhibitor.what, kind); });
}

} // namespace

OtherKeepAwakeScanner::OtherKeepAwakeScanner(platform::InhibitorListing &inhibitors,
                                             std::int32_t ownProcessID)
    : inhibitors_(inhibitors), ownProcessID_(ownProcessID) {}

std::vector<OtherKeepAwake>
OtherKeepAwakeScanner::scan(Date now, TimeInterval minimumAge,
                            const std::function<std::optional<std::string>(std::int32_t pid)> &appName) {
    const auto inhibitors = inhibitors_.listInhibitors();
    if (!inhibitors) {
        // A failed listing says nothing about which locks went away, so their ages are kept.
        return {};
    }

    std::map<LockKey, Date> seen;
    std::vector<OtherKeepAwake> entries;
    for (const platform::LogindInhibitor &inhibitor : *inhibitors) {
        const auto pid = static_cast<std::int32_t>(inhibitor.pid);
        // The helper daemon's lid-switch lock is Pelimor's own doing, not another application's.
        if (pid == ownProcessID_ || !blocksSleep(inhibitor) || platform::isLidSwitchLock(inhibitor)) {
            continue;
        }
        // All six fields form the key, so a process taking a second lock with another reason is
        // dated on its own.
        LockKey key{inhibitor.pid, inhibitor.what, inhibitor.who,
                    inhibitor.why, inhibitor.mode, inhibitor.uid};
        const auto known = firstSeen_.find(key);
        const Date since = known != firstSeen_.end() ? known->second : now;
        // Young and unnamed locks are recorded here, before the checks below, so their age keeps
        // growing across scans.
        seen.emplace(std::move(key), since);

        if (now - since < minimumAge) {
            continue;
        }
        auto name = appName(pid);
        if (!name) {
            continue;
        }
        std::optional<std::string> hint;
        if (*name == "Claude") {
            hint = std::string(claudeHint);
        }
        OtherKeepAwake candidate{pid, std::move(*name), since, std::move(hint)};
        // Several locks of one process give one entry, the one first seen earliest; on a tie the
        // lock listed first stays.
        const auto same = std::find_if(entries.begin(), entries.end(),
                                       [&](const OtherKeepAwake &entry) { return entry.pid == pid; });
        if (same == entries.end()) {
            entries.push_back(std::move(candidate));
        } else if (candidate.since < same->since) {
            *same = std::move(candidate);
        }
    }
    // Locks no longer listed are forgotten, so a lock taken again later counts from then.
    firstSeen_ = std::move(seen);

    // stable_sort leaves processes with equal dates in listing order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const OtherKeepAwake &a, const OtherKeepAwake &b) { return a.since < b.since; });
    return entries;
}

} // namespace pelimor
