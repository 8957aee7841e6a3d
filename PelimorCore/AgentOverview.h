#pragma once
// The rows of every agent list the user sees: one per tracked session, one per agent process that no
// session accounts for, and one per connected or detected agent that shows no sign of life. Pure
// data; the views decide the looks.

#include "PelimorCore/AgentKind.h"
#include "PelimorCore/AgentProcess.h"
#include "PelimorCore/AgentSession.h"
#include "PelimorCore/util/Date.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pelimor {

/// A row's status; the declaration order is the display order.
enum class AgentStatus { working, needsYou, usageLimit, stalled, idle, closed, notConnected };

inline constexpr std::array<AgentStatus, 7> allAgentStatuses = {
    AgentStatus::working, AgentStatus::needsYou, AgentStatus::usageLimit,   AgentStatus::stalled,
    AgentStatus::idle,    AgentStatus::closed,   AgentStatus::notConnected,
};

std::string_view rawValue(AgentStatus status);
std::optional<AgentStatus> agentStatusFromRawValue(std::string_view raw);
std::string_view label(AgentStatus status);

struct AgentOverviewRow {
    /// Unique within one list: the session key, "process:" and the pid, "closed:" or "unconnected:"
    /// and the agent's raw value.
    std::string id;
    AgentKind agent;
    AgentStatus status;
    /// The terminal or editor hosting the agent's process.
    std::optional<std::string> hostApp;
    /// The project folder's name.
    std::optional<std::string> project;
    std::optional<std::string> detail;
    /// When `detail` happened.
    std::optional<Date> detailAt;
    /// Set for session rows only.
    std::optional<std::string> sessionKey;

    bool operator==(const AgentOverviewRow &) const = default;
};

struct AgentOverview {
    AgentOverview() = delete;

    /// `sessions` in the order they are to appear; `connected` the agents whose hooks are in place;
    /// `detected` the agents found on this computer; `processes` the running agent processes.
    static std::vector<AgentOverviewRow> rows(const std::vector<AgentSession> &sessions,
                                              const std::set<AgentKind> &connected,
                                              const std::set<AgentKind> &detected,
                                              const std::vector<AgentProcess> &processes);
    /// The display name of a working folder; none for "/", the real home folder and "".
    static std::optional<std::string> projectName(std::string_view folder);
    /// One sentence summing up a row list.
    static std::string summary(const std::vector<AgentOverviewRow> &rows, bool keepingAwake);
};

} // namespace pelimor
