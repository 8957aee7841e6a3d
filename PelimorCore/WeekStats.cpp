/*
 * Sums the kept-awake spans from the log, clipped to the window, then counts the runs that ended
 * inside the window and their distinct agents.
 */
#include "PelimorCore/WeekStats.h"

#include <algorithm>
#include <optional>
#include <set>

namespace pelimor {

WeekStats WeekStats::compute(const std::vector<RunRecord> &runs, const std::vector<ActivityEntry> &log,
                             Date now, int days) {
    using Kind = ActivityEntry::Kind;
    const Date windowStart = now - static_cast<double>(days) * 86400;

    WeekStats stats;
    std::optional<Date> spanStart;
    for (const auto &entry : log) {
        switch (entry.kind) {
        case Kind::keptAwake:
            // Another kept-awake entry inside an open span keeps the earlier start.
            if (!spanStart) {
                spanStart = entry.date;
            }
            break;
        case Kind::allowedSleep:
        case Kind::safetyStop:
        case Kind::forcedSleep:
        case Kind::macSlept:
            if (spanStart) {
                stats.awakeSeconds +=
                    std::max(0.0, std::min(entry.date, now) - std::max(*spanStart, windowStart));
                spanStart.reset();
            }
            break;
        default:
            break;
        }
    }
    if (spanStart) {
        stats.awakeSeconds += std::max(0.0, now - std::max(*spanStart, windowStart));
    }

    std::set<AgentKind> agents;
    for (const auto &run : runs) {
        if (run.endedAt >= windowStart) {
            ++stats.runs;
            agents.insert(run.agent);
        }
    }
    stats.agents = static_cast<int>(agents.size());
    return stats;
}

} // namespace pelimor
