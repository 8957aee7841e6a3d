/*
 * Builds the lid-closed summary from the tracker's totals and the agents' records, then renders it
 * as text. `build` intersects each finished run and each live turn with the close-to-open window,
 * pools the credited seconds per agent and project in WorkTotals, and keeps only totals of at
 * least 30 s, largest first. The rendering methods read only the built fields, and logLine joins
 * headline, agentLines and powerLine in that order.
 */
#include "PelimorCore/LidSummary.h"

#include "PelimorCore/util/Text.h"

#include <algorithm>
#include <map>

namespace pelimor {
namespace {

// A pass that stalls, or a system sleep between passes, must not count as time kept awake.
constexpr double maximumTickGap = 30;
// Work shorter than this is noise, not something to tell the user about.
constexpr double minimumAgentWork = 30;
// agentLines stops after this many, so smaller totals stay in `agents` but are never shown.
constexpr std::size_t shownAgentLines = 3;

// The return after the switch is reached only for a value outside the four enumerators.
std::string_view heatWord(ThermalLevel level) {
    switch (level) {
    case ThermalLevel::nominal:
        return "normal";
    case ThermalLevel::fair:
        return "warm";
    case ThermalLevel::serious:
        return "hot";
    case ThermalLevel::critical:
        return "very hot";
    }
    return "hot";
}

// Keeps the work totals in first-seen order so that equal totals come out the same way every time.
class WorkTotals {
public:
    void add(AgentKind agent, const std::optional<std::string> &project, double seconds) {
        // Agent and project together form the key, so one project under two agents gives two
        // lines; an absent project and an empty project name share one line.
        const std::string key = std::string(rawValue(agent)) + ":" + project.value_or("");
        // try_emplace records the next vector slot only for a new key, which keeps the index in
        // step with lines_ and keeps first-seen order.
        const auto [it, inserted] = index_.try_emplace(key, lines_.size());
        if (inserted) {
            lines_.push_back({agent, project, 0});
        }
        lines_[it->second].workingSeconds += seconds;
    }

    // Rvalue-qualified because it moves the lines out, so the totals are not used afterwards.
    // Lines under minimumAgentWork are dropped before sorting, and stable_sort keeps first-seen
    // order among equal totals: two 120 s lines stay in the order they were first added.
    std::vector<LidSummary::AgentLine> largestFirst() && {
        std::vector<LidSummary::AgentLine> kept;
        for (auto &line : lines_) {
            if (line.workingSeconds >= minimumAgentWork) {
                kept.push_back(std::move(line));
            }
        }
        std::stable_sort(kept.begin(), kept.end(),
                         [](const auto &a, const auto &b) { return a.workingSeconds > b.workingSeconds; });
        return kept;
    }

private:
    std::map<std::string, std::size_t> index_;
    std::vector<LidSummary::AgentLine> lines_;
};

// The part of an interval's overlap with the close that can be credited: never below zero (clocks or
// records that disagree must not take work away from another line), never above the work recorded.
double credit(double overlap, double worked) {
    // Example: an overlap of 400 s with 250 s worked credits 250; an overlap of -5 s credits 0.
    return std::max(0.0, std::min(overlap, worked));
}

} // namespace

LidSummary::Tracker::Tracker(Date closedAt, std::optional<int> batteryAtClose, ThermalLevel thermal)
    : closedAt(closedAt), batteryAtClose(batteryAtClose), peakThermal(thermal), awakeSeconds(0),
      lastTick(closedAt) {}

void LidSummary::Tracker::tick(Date now, bool keepingAwake, ThermalLevel thermal) {
    if (keepingAwake) {
        // The clamp also drops a negative gap when the clock goes back. Ticks 10 s apart add 10; a
        // two-hour gap across a sleep adds only 30.
        awakeSeconds += std::clamp(now - lastTick, 0.0, maximumTickGap);
    }
    // std::max compares enumerator values, so the peak is the largest level seen, whether or not
    // the machine was being kept awake.
    peakThermal = std::max(peakThermal, thermal);
    // lastTick moves even when not keeping awake, so time that was not kept awake is never counted
    // by a later tick.
    lastTick = now;
}

std::optional<LidSummary> LidSummary::build(const Tracker &tracker, Date openedAt,
                                            std::optional<int> batteryNow, const std::vector<RunRecord> &runs,
                                            const std::vector<AgentSession> &live,
                                            const std::vector<ActivityEntry> &log) {
    const Date closedAt = tracker.closedAt;
    // Example: a 10-minute close with 45 s kept awake gives no summary, and a 4-minute close gives
    // none whatever the awake time.
    if (openedAt - closedAt < minimumClosed || tracker.awakeSeconds < 60) {
        return std::nullopt;
    }

    WorkTotals totals;
    for (const auto &run : runs) {
        // Only runs that overlap the window count, and the overlap is the intersection: a run from
        // 12:00 to 12:20 with the lid closed from 12:10 to 13:00 overlaps 600 s, credited up to
        // the run's own workingSeconds.
        if (run.endedAt > closedAt && run.startedAt < openedAt) {
            const double overlap = std::min(run.endedAt, openedAt) - std::max(run.startedAt, closedAt);
            totals.add(run.agent, run.projectName, credit(overlap, run.workingSeconds));
        }
    }
    for (const auto &session : live) {
        if (!session.turnStartedAt) {
            continue;
        }
        // In the working state, the time from stateSince to the opening is added to the turn's
        // recorded seconds; any other state uses the recorded seconds as they are.
        double turnTime = session.turnWorkingSeconds;
        if (session.state == AgentState::working) {
            turnTime += openedAt - session.stateSince;
        }
        // A live turn has no end, so its window runs to the opening; a turn started before the
        // close counts from the close.
        if (openedAt > closedAt && *session.turnStartedAt < openedAt) {
            const double overlap = openedAt - std::max(*session.turnStartedAt, closedAt);
            totals.add(session.agent, session.projectName(), credit(overlap, turnTime));
        }
    }

    LidSummary summary;
    summary.closedAt = closedAt;
    summary.openedAt = openedAt;
    summary.awakeSeconds = tracker.awakeSeconds;
    // totals is moved because largestFirst is rvalue-qualified.
    summary.agents = std::move(totals).largestFirst();
    summary.batteryStart = tracker.batteryAtClose;
    summary.batteryEnd = batteryNow;
    summary.peakThermal = tracker.peakThermal;
    for (const auto &entry : log) {
        // Both ends of the window are inclusive, so a stop logged at the very moment of closing or
        // opening is kept.
        if (entry.kind == ActivityEntry::Kind::safetyStop && entry.date >= closedAt &&
            entry.date <= openedAt) {
            summary.safetyStops.push_back(entry.reason);
        }
    }
    return summary;
}

std::string LidSummary::duration(double seconds) {
    // Rounding to whole minutes comes first: 29 s reads as under a minute, 90 s as 2 min, and 3570
    // s rounds to 60 and reads as 1 h.
    const long long minutes = roundHalfAwayFromZero(seconds / 60);
    if (minutes < 1) {
        return "under a minute";
    }
    if (minutes <= 59) {
        return std::to_string(minutes) + " min";
    }
    if (minutes % 60 == 0) {
        return std::to_string(minutes / 60) + " h";
    }
    return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

std::string LidSummary::headline() const {
    return "Awake for " + duration(awakeSeconds) + " with the lid closed";
}

std::vector<std::string> LidSummary::agentLines() const {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < agents.size() && i < shownAgentLines; ++i) {
        const auto &line = agents[i];
        std::string text = std::string(displayName(line.agent)) + " worked " + duration(line.workingSeconds);
        if (line.project) {
            text += " in " + *line.project;
        }
        lines.push_back(std::move(text));
    }
    return lines;
}

std::string LidSummary::powerLine() const {
    std::string text;
    // The battery part appears only when both readings are known; an equal pair reads as one
    // value, such as "Battery 80%".
    if (batteryStart && batteryEnd) {
        text = *batteryStart == *batteryEnd
                   ? "Battery " + std::to_string(*batteryStart) + "%"
                   : "Battery " + std::to_string(*batteryStart) + "% to " + std::to_string(*batteryEnd) + "%";
        text += " · ";
    }
    text += "peak heat " + std::string(heatWord(peakThermal));
    // Only the last stop in the list is named; the others are neither named nor counted.
    text += safetyStops.empty() ? " · no safety stops" : " · safety stop: " + safetyStops.back();
    return text;
}

std::string LidSummary::logLine() const {
    std::string text = headline();
    for (const auto &line : agentLines()) {
        text += ". " + line;
    }
    text += ". " + powerLine();
    return text;
}

} // namespace pelimor
