#pragma once
// What happened while the lid was closed: time kept awake, the agents' work, the battery, the heat and
// any safety stop. The tracker keeps running totals from close to open; `build` makes the summary when
// the lid opens, or nothing when the lid was closed only briefly or the machine was hardly kept awake.

#include "PelimorCore/ActivityEntry.h"
#include "PelimorCore/AgentKind.h"
#include "PelimorCore/AgentSession.h"
#include "PelimorCore/PowerSnapshot.h"
#include "PelimorCore/RunRecord.h"
#include "PelimorCore/util/Date.h"

#include <optional>
#include <string>
#include <vector>

namespace pelimor {

struct LidSummary {
    struct AgentLine {
        AgentKind agent;
        std::optional<std::string> project; ///< a folder name
        double workingSeconds = 0;

        bool operator==(const AgentLine &) const = default;
    };

    struct Tracker {
        Date closedAt;
        std::optional<int> batteryAtClose;
        ThermalLevel peakThermal = ThermalLevel::nominal;
        double awakeSeconds = 0;
        Date lastTick;

        Tracker(Date closedAt, std::optional<int> batteryAtClose, ThermalLevel thermal);

        /// Counts the time since the last tick as awake when `keepingAwake`, at most 30 s of it so that
        /// a system sleep between two passes is not taken for time awake; raises the peak heat always.
        void tick(Date now, bool keepingAwake, ThermalLevel thermal);

        bool operator==(const Tracker &) const = default;
    };

    /// A shorter close gives no summary.
    static constexpr double minimumClosed = 300;

    Date closedAt;
    Date openedAt;
    double awakeSeconds = 0;
    std::vector<AgentLine> agents; ///< largest first
    std::optional<int> batteryStart;
    std::optional<int> batteryEnd;
    ThermalLevel peakThermal = ThermalLevel::nominal;
    std::vector<std::string> safetyStops; ///< oldest first

    /// The summary for a lid opened at `openedAt`, crediting each agent's work from `runs` (finished
    /// turns) and `live` (sessions still open) to the time the lid was closed; none when the lid was
    /// closed under `minimumClosed` or kept awake under a minute.
    static std::optional<LidSummary> build(const Tracker &tracker, Date openedAt,
                                           std::optional<int> batteryNow, const std::vector<RunRecord> &runs,
                                           const std::vector<AgentSession> &live,
                                           const std::vector<ActivityEntry> &log);

    /// "under a minute", "45 min", "2 h", "1 h 5 min" (whole minutes, halves away from zero).
    static std::string duration(double seconds);

    /// "Awake for 2 h 5 min with the lid closed".
    std::string headline() const;
    /// "Claude Code worked 1 h 20 min in shop", for the three largest.
    std::vector<std::string> agentLines() const;
    /// "Battery 80% to 62% · peak heat warm · no safety stops".
    std::string powerLine() const;
    /// The headline, agent lines and power line joined with ". ".
    std::string logLine() const;

    bool operator==(const LidSummary &) const = default;
};

} // namespace pelimor
