#pragma once
// The agents Pelimor knows. The raw value is an agent's identity outside the process: the hook
// endpoint's last path component, the hook tool's first argument, the session key's prefix and the
// stored form of agent lists.

#include <array>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

namespace pelimor {

enum class AgentKind {
    claude,
    codex,
    gemini,
    cursor,
    copilot,
    aider,
    opencode,
    qwen,
    amp,
    droid,
    goose,
    crush,
    kimi,
    auggie,
    grok,
    continueCLI,
    openhands,
    kilo,
    devin,
    cline,
    antigravity,
    other,
};

/// Every agent in declaration order, the order of the interface's agent lists.
inline constexpr std::array<AgentKind, 22> allAgentKinds = {
    AgentKind::claude,    AgentKind::codex,       AgentKind::gemini, AgentKind::cursor, AgentKind::copilot,
    AgentKind::aider,     AgentKind::opencode,    AgentKind::qwen,   AgentKind::amp,    AgentKind::droid,
    AgentKind::goose,     AgentKind::crush,       AgentKind::kimi,   AgentKind::auggie, AgentKind::grok,
    AgentKind::continueCLI, AgentKind::openhands, AgentKind::kilo,   AgentKind::devin,  AgentKind::cline,
    AgentKind::antigravity, AgentKind::other,
};

std::string_view rawValue(AgentKind kind);
/// Exact, case-sensitive match of a raw value.
std::optional<AgentKind> agentKindFromRawValue(std::string_view raw);
std::string_view displayName(AgentKind kind);
/// True for the eight agents whose hook configuration Pelimor writes.
bool hasHooks(AgentKind kind);

/// Encoded as the raw value; decoding an unknown text throws nlohmann::json::type_error.
void to_json(nlohmann::json &json, AgentKind kind);
void from_json(const nlohmann::json &json, AgentKind &kind);

} // namespace pelimor
