#pragma once
// Which agent a running program is, from its executable's name and, where that is not enough,
// from the first arguments it was started with.
//
// Plain C++ only (no ICU, OpenSSL or D-Bus): the hook tool links this on its own.

#include "PelimorCore/AgentKind.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelimor {

struct AgentCatalog {
    struct Entry {
        AgentKind agent;
        /// Exact executable file names.
        std::vector<std::string_view> names;
        /// Pieces looked for in the first arguments of an interpreter. One that begins with "/bin/"
        /// matches only as the end of a path.
        std::vector<std::string_view> argvMarkers;

        bool operator==(const Entry &) const = default;
    };

    /// The 21 agents that can be told from their processes, in matching order; `other` has none.
    static const std::vector<Entry> &entries();

    /// Executable names of the interpreters whose first arguments name the program they run.
    static constexpr std::array<std::string_view, 8> interpreters = {"node",    "bun",    "deno", "python",
                                                                     "python3", "Python", "uv",   "uvx"};

    /// True for an interpreter's name, a versioned Python ("python3.12") included.
    static bool isInterpreter(std::string_view name);

    /// The agent that the program with the executable file name `name` is, or none. `arguments`
    /// returns the process's argument vector (argument 0 first); it is called at most once, and only
    /// when the name alone gives no agent.
    ///
    /// On Linux the executable behind an agent's command is often named differently from the
    /// command: npm starts Claude Code's native program "claude.exe" through a "claude" link, and a
    /// versioned install runs ".../versions/2.0.30" behind a launcher link. So a name that gives no
    /// agent, and an interpreter whose arguments give none, are tried once more with the last path
    /// component of argument 0, the command as it was started.
    static std::optional<AgentKind> agent(std::string_view name,
                                          const std::function<std::vector<std::string>()> &arguments);

    /// The agent whose `names` hold `name` exactly (case-sensitive), in table order.
    static std::optional<AgentKind> agentNamed(std::string_view name);
};

} // namespace pelimor
