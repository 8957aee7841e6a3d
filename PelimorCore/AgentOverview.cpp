/*
 * Turns tracked sessions, running agent processes and the sets of connected and detected agents
 * into display rows and a one-line summary. rows works in three passes: each session claims at
 * most one matching process for its host app, leftover processes get their own rows, and agents
 * with neither get a closed or not-connected placeholder. The rows are then stably sorted by
 * status. summary only reads the rows it is given.
 */
#include "PelimorCore/AgentOverview.h"

#include "PelimorCore/Pelimor.h"
#include "PelimorCore/util/RawValue.h"
#include "PelimorCore/util/Text.h"

#include <algorithm>
#include <tuple>

namespace pelimor {

namespace {

constexpr std::pair<AgentStatus, std::string_view> rawValues[] = {
    {AgentStatus::working, "working"},
    {AgentStatus::needsYou, "needsYou"},
    {AgentStatus::usageLimit, "usageLimit"},
    {AgentStatus::stalled, "stalled"},
    {AgentStatus::idle, "idle"},
    {AgentStatus::closed, "closed"},
    {AgentStatus::notConnected, "notConnected"},
};

constexpr std::pair<AgentStatus, std::string_view> labels[] = {
    {AgentStatus::working, "Working"},
    {AgentStatus::needsYou, "Needs you"},
    {AgentStatus::usageLimit, "Usage limit"},
    {AgentStatus::stalled, "Stalled"},
    {AgentStatus::idle, "Idle"},
    {AgentStatus::closed, "Closed"},
    {AgentStatus::notConnected, "Not connected"},
};

// A finished session shows as idle, because done breaks out of the switch to the shared return.
AgentStatus statusFor(AgentState state) {
    switch (state) {
    case AgentState::working:
        return AgentStatus::working;
    case AgentState::waitingOnUser:
        return AgentStatus::needsYou;
    case AgentState::waitingOnQuota:
        return AgentStatus::usageLimit;
    case AgentState::stalled:
        return AgentStatus::stalled;
    case AgentState::done:
        break;
    }
    return AgentStatus::idle;
}

} // namespace

std::string_view rawValue(AgentStatus status) {
    return rawValueIn(rawValues, status);
}
std::optional<AgentStatus> agentStatusFromRawValue(std::string_view raw) {
    return fromRawValueIn(rawValues, raw);
}
std::string_view label(AgentStatus status) {
    return rawValueIn(labels, status);
}

std::vector<AgentOverviewRow> AgentOverview::rows(const std::vector<AgentSession> &sessions,
                                                  const std::set<AgentKind> &connected,
                                                  const std::set<AgentKind> &detected,
                                                  const std::vector<AgentProcess> &processes) {
    std::vector<AgentOverviewRow> rows;
    // A working copy. Claimed processes are erased so no two sessions take the same one, and what
    // remains feeds the second pass.
    std::vector<AgentProcess> unclaimed = processes;
    std::set<AgentKind> shown;

    for (const auto &session : sessions) {
        // A process in the session's own folder is the better match; any process of the agent will
        // do when there is none.
        auto taken = unclaimed.end();
        if (session.cwd) {
            taken = std::find_if(unclaimed.begin(), unclaimed.end(), [&](const AgentProcess &process) {
                return process.agent == session.agent && process.cwd && *process.cwd == *session.cwd;
            });
        }
        // Example: a claude session in /a, with claude processes in /b and then /a, takes the /a
        // one. Without a session cwd it takes the /b one, the first in scan order.
        if (taken == unclaimed.end()) {
            taken = std::find_if(unclaimed.begin(), unclaimed.end(),
                                 [&](const AgentProcess &process) { return process.agent == session.agent; });
        }
        std::optional<std::string> hostApp;
        if (taken != unclaimed.end()) {
            hostApp = taken->hostApp;
            unclaimed.erase(taken);
        }
        const std::string key = session.id();
        // detailAt falls back to lastActivity when no activity time is set. The project uses
        // lastPathComponent directly, so session rows skip projectName's exclusions for "/" and
        // the home folder.
        rows.push_back(AgentOverviewRow{
            key,
            session.agent,
            statusFor(session.state),
            hostApp,
            session.cwd ? std::optional<std::string>(lastPathComponent(*session.cwd)) : std::nullopt,
            session.activitySummary,
            session.activityAt ? session.activityAt : std::optional<Date>(session.lastActivity),
            key,
        });
        shown.insert(session.agent);
    }

    // Several processes of one agent in one host and folder are usually one agent and its helpers.
    std::set<std::tuple<AgentKind, std::string, std::string>> seen;
    for (const auto &process : unclaimed) {
        // A missing host or folder keys as "", so a process with no folder and one whose folder is
        // "" merge. Only the first process of each agent, host and folder triple gets a row.
        if (!seen.emplace(process.agent, process.hostApp.value_or(""), process.cwd.value_or("")).second) {
            continue;
        }
        AgentStatus status = AgentStatus::idle;
        std::string detail = "Open, not working";
        // Agents without hook support can never report activity, so they read as idle. Hooked
        // agents read as notConnected until their hooks are in place.
        if (hasHooks(process.agent)) {
            const bool isConnected = connected.contains(process.agent);
            status = isConnected ? AgentStatus::idle : AgentStatus::notConnected;
            detail = isConnected ? "Open, no activity yet" : "Hooks not installed";
        }
        rows.push_back(AgentOverviewRow{
            "process:" + std::to_string(process.pid),
            process.agent,
            status,
            process.hostApp,
            process.cwd ? projectName(*process.cwd) : std::nullopt,
            detail,
            std::nullopt,
            std::nullopt,
        });
        shown.insert(process.agent);
    }

    // Agents with no session or process row: connected ones get a closed row, merely detected ones
    // a notConnected row, and the rest no row at all.
    for (const AgentKind agent : allAgentKinds) {
        if (shown.contains(agent)) {
            continue;
        }
        const std::string raw(rawValue(agent));
        if (connected.contains(agent)) {
            rows.push_back(AgentOverviewRow{"closed:" + raw, agent, AgentStatus::closed, std::nullopt,
                                            std::nullopt, "Not running", std::nullopt, std::nullopt});
        } else if (detected.contains(agent)) {
            rows.push_back(AgentOverviewRow{"unconnected:" + raw, agent, AgentStatus::notConnected,
                                            std::nullopt, std::nullopt, "Connect it in Settings",
                                            std::nullopt, std::nullopt});
        }
    }

    // The sort is stable, so rows of one status keep their order: sessions in the caller's order,
    // then processes, then placeholders in allAgentKinds order.
    std::stable_sort(rows.begin(), rows.end(), [](const AgentOverviewRow &a, const AgentOverviewRow &b) {
        return static_cast<int>(a.status) < static_cast<int>(b.status);
    });
    return rows;
}

std::optional<std::string> AgentOverview::projectName(std::string_view folder) {
    // This is an exact string comparison, so a folder spelled differently from realHomeDirectory,
    // such as with a trailing slash, is not excluded.
    if (folder.empty() || folder == "/" || folder == Pelimor::realHomeDirectory().string()) {
        return std::nullopt;
    }
    return lastPathComponent(folder);
}

std::string AgentOverview::summary(const std::vector<AgentOverviewRow> &rows, bool keepingAwake) {
    const auto count = [&rows](AgentStatus status) {
        return std::count_if(rows.begin(), rows.end(),
                             [status](const AgentOverviewRow &row) { return row.status == status; });
    };
    const auto working = count(AgentStatus::working);
    // Working rows decide the sentence first. Waiting rows count only while keepingAwake;
    // otherwise the text falls through to the open check.
    if (working == 1) {
        return "While 1 agent works";
    }
    if (working > 1) {
        return "While " + std::to_string(working) + " agents work";
    }
    const auto waiting = count(AgentStatus::needsYou);
    if (keepingAwake && waiting == 1) {
        return "While an agent waits on you";
    }
    if (keepingAwake && waiting > 1) {
        return "While " + std::to_string(waiting) + " agents wait on you";
    }
    // A "not connected" row without host or project stands for an agent that is merely installed.
    const bool anyOpen = std::any_of(rows.begin(), rows.end(), [](const AgentOverviewRow &row) {
        if (row.status == AgentStatus::closed) {
            return false;
        }
        // Example: rows holding only a closed claude and an unconnected codex placeholder give "No
        // agents open". A not-connected process row with a host app counts as open.
        return !(row.status == AgentStatus::notConnected && !row.hostApp && !row.project);
    });
    return anyOpen ? "No agents working" : "No agents open";
}

} // namespace pelimor
