#pragma once
// The five states of an agent session. The declaration order is not the priority order: a stalled
// session outranks one that waits for a usage limit.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

namespace pelimor {

enum class AgentState { working, waitingOnUser, waitingOnQuota, stalled, done };

std::string_view rawValue(AgentState state);
std::optional<AgentState> agentStateFromRawValue(std::string_view raw);
std::string_view label(AgentState state);
/// working 5, waitingOnUser 4, stalled 3, waitingOnQuota 2, done 1.
int priority(AgentState state);

void to_json(nlohmann::json &json, AgentState state);
void from_json(const nlohmann::json &json, AgentState &state);

} // namespace pelimor
