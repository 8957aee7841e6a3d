#pragma once
// One running agent process, as the process scanner finds it.

#include "PelimorCore/AgentKind.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelimor {

struct AgentProcess {
    std::int32_t pid = 0;
    AgentKind agent = AgentKind::other;
    /// The process's working folder.
    std::optional<std::string> cwd;
    /// The terminal or editor the agent runs in.
    std::optional<std::string> hostApp;

    bool operator==(const AgentProcess &) const = default;
};

} // namespace pelimor
