/*
 * Maps each AgentState to its stored raw text, its user-facing label and a numeric priority
 * through lookup tables. It also encodes and decodes states in JSON as the raw text.
 */
#include "PelimorCore/AgentState.h"

#include "PelimorCore/util/RawValue.h"

#include <nlohmann/json.hpp>
#include <string>

namespace pelimor {
namespace {

constexpr std::pair<AgentState, std::string_view> rawValues[] = {
    {AgentState::working, "working"},   {AgentState::waitingOnUser, "waitingOnUser"},
    {AgentState::waitingOnQuota, "waitingOnQuota"}, {AgentState::stalled, "stalled"},
    {AgentState::done, "done"},
};

constexpr std::pair<AgentState, std::string_view> labels[] = {
    {AgentState::working, "Working"},   {AgentState::waitingOnUser, "Waiting on you"},
    {AgentState::waitingOnQuota, "Waiting on usage limit"}, {AgentState::stalled, "Stalled"},
    {AgentState::done, "Done"},
};

// Priority does not follow declaration order: stalled ranks 3, above waitingOnQuota at 2, and
// working is highest at 5. This table, not the enum, decides the ranking.
constexpr std::pair<AgentState, int> priorities[] = {
    {AgentState::working, 5}, {AgentState::waitingOnUser, 4}, {AgentState::waitingOnQuota, 2},
    {AgentState::stalled, 3}, {AgentState::done, 1},
};

} // namespace

std::string_view rawValue(AgentState state) { return rawValueIn(rawValues, state); }
std::optional<AgentState> agentStateFromRawValue(std::string_view raw) { return fromRawValueIn(rawValues, raw); }
std::string_view label(AgentState state) { return rawValueIn(labels, state); }
int priority(AgentState state) { return rawValueIn(priorities, state); }

void to_json(nlohmann::json &json, AgentState state) { json = std::string(rawValue(state)); }

// Non-string JSON throws from get before the lookup. An unknown string throws type_error 302 with
// the text in its message.
void from_json(const nlohmann::json &json, AgentState &state) {
    const auto parsed = agentStateFromRawValue(json.get<std::string>());
    if (!parsed) {
        throw nlohmann::json::type_error::create(302, "unknown agent state " + json.get<std::string>(), &json);
    }
    state = *parsed;
}

} // namespace pelimor
