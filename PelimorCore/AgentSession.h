#pragma once
// One agent session as the tracker keeps it in memory; never written to disk.

#include "PelimorCore/AgentKind.h"
#include "PelimorCore/AgentState.h"
#include "PelimorCore/BackgroundTask.h"
#include "PelimorCore/util/Date.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelimor {

/// The name of one agent session everywhere: the agent's raw value, ":" and the agent's own session
/// identifier, nothing trimmed or escaped. The identifier may hold colons; the key is never split.
std::string sessionKey(AgentKind agent, std::string_view sessionID);

struct AgentSession {
    AgentKind agent;
    std::string sessionID;
    AgentState state;
    Date stateSince;
    Date startedAt;
    Date lastActivity;
    std::optional<std::string> cwd;
    std::optional<std::string> transcriptPath;
    std::optional<std::string> message;
    TimeInterval workingSeconds = 0;
    std::optional<Date> turnStartedAt;
    TimeInterval turnWorkingSeconds = 0;
    std::optional<std::string> activitySummary;
    std::optional<Date> activityAt;
    std::optional<Date> quotaResetAt;
    std::vector<BackgroundTask> backgroundTasks;
    /// Created done by its session start and in that state ever since: it has ended no turn yet, so
    /// its first tool events start work rather than trail a finished turn (some agents run a whole
    /// job without ever sending a prompt event).
    bool awaitingFirstTurn = false;

    /// The session key.
    std::string id() const { return sessionKey(agent, sessionID); }
    /// Last component of `cwd` (a trailing slash does not count); none without `cwd`.
    std::optional<std::string> projectName() const;

    bool operator==(const AgentSession &) const = default;
};

} // namespace pelimor
