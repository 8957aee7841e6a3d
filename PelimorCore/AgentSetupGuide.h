#pragma once
// The finishing steps that remain for a connected agent once its hook entries are written, each
// checked against what Pelimor can see: Codex's record of approving the hooks in its "config.toml",
// and whether agent sessions started before the hooks were written are still running (most agents
// read their hooks only when a session starts). It reads files and writes nothing.

#include "PelimorCore/AgentHookInstaller.h"
#include "PelimorCore/AgentKind.h"
#include "PelimorCore/AgentProcess.h"
#include "PelimorCore/util/Date.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelimor {

struct AgentSetupGuide {
    enum class Check {
        /// Done when Codex has recorded its approval of every hook entry of ours.
        codexTrust,
        /// Done when no session of the agent that predates the hooks is still running.
        freshSessions,
    };

    struct Step {
        std::string text;
        Check check = Check::freshSessions;
        bool operator==(const Step &) const = default;
    };

    struct StepStatus {
        Step step;
        bool done = false;
        /// Why the step is not done yet.
        std::optional<std::string> note;
        bool operator==(const StepStatus &) const = default;
    };

    /// A running process and when it started.
    struct ProcessStart {
        AgentProcess process;
        Date started;
    };

    /// Turns a process's start into the abbreviated date and short time the user reads.
    using DateFormatting = std::function<std::string(Date)>;

    static std::vector<Step> steps(AgentKind agent);

    /// One status per step of `agent`, in order. `processes` are the agent's running processes;
    /// `codexConfig` replaces the "config.toml" next to the installer's file; `formatDate` writes
    /// the time of the oldest stale session (the user's locale and zone when none is given).
    static std::vector<StepStatus> status(AgentKind agent, const AgentHookInstaller &installer,
                                          Date hooksWrittenAt, const std::vector<ProcessStart> &processes,
                                          const std::optional<std::filesystem::path> &codexConfig,
                                          const DateFormatting &formatDate = {});

    /// Whether Codex's configuration file at `config`, written no earlier than 2 s before `since`,
    /// approves every hook entry of ours in the installer's file as the file holds it now: a state
    /// section whose "trusted_hash" is the hash Codex makes of that entry (see `CodexHookTrust`),
    /// in a hooks file Codex can read. Reads those two files and nothing else.
    static bool codexTrusted(const AgentHookInstaller &installer, const std::filesystem::path &config,
                             Date since);

    /// The parts of `codexTrusted` for files read elsewhere. The hash Codex records when the user
    /// approves our entry at `position` of `table` (the event table of a hooks file Codex reads); none
    /// when the entry there is not ours or has no hash.
    static std::optional<std::string> codexEntryHash(const nlohmann::json &table,
                                                     const AgentHookInstaller::Position &position);
    /// Whether an approval in a configuration file last modified at `modified` can be one given since
    /// `since`.
    static bool modifiedSince(Date modified, Date since);

    /// "PreToolUse" and "preToolUse" both become "pre_tool_use".
    static std::string snakeCase(const std::string &name);

    /// The key Codex files its state of one hook entry under in "config.toml": the hooks file, the
    /// event in snake case, the group's and the hook's indices, joined by colons.
    static std::string codexStateKey(const AgentHookInstaller &installer,
                                     const AgentHookInstaller::Position &position);

    /// An abbreviated date with a short time in the user's locale and time zone.
    static std::string localDateTime(Date date);
};

} // namespace pelimor
