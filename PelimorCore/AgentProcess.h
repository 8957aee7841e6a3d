#pragma once
// One running agent process as the process scanner reports it.

#include "PelimorCore/AgentKind.h"
#include "PelimorCore/util/Date.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelimor {

struct AgentProcess {
    std::int32_t pid = 0;
    AgentKind agent = AgentKind::other;
    /// The process's working folder, when it could be read.
    std::optional<std::string> cwd;
    /// The application that hosts the process (terminal, editor), when known.
    std::optional<std::string> hostApp;
    /// When it started, as the scan read it; none when that could not be read. A process is its
    /// identifier and its start: another process may get the identifier once it ended.
    std::optional<Date> started;
    bool operator==(const AgentProcess &) const = default;
};

} // namespace pelimor
