#pragma once
// Whether the hooks Pelimor wrote can reach it from one running agent process, as far as that
// process's own configuration tells: the folder it reads its configuration from (its environment
// may name another than the one Pelimor wrote into), whether that configuration turns every hook
// off, and, for Codex, whether the hooks there are approved. It reads the files through the facts it
// is given, which read each only when it changed, and writes nothing.

#include "PelimorCore/AgentHookInstaller.h"
#include "PelimorCore/AgentKind.h"
#include "PelimorCore/SettingsFileFacts.h"
#include "PelimorCore/util/Date.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelimor {

struct AgentHookReach {
    /// A variable of the environment the process started with; none when it has none.
    using Environment = std::function<std::optional<std::string>(std::string_view name)>;

    /// Whether the agent sends nothing before its first prompt, so that only its configuration can
    /// tell, while it stays unprompted, that its hooks will report. Every other agent with hooks
    /// sends an event when it opens.
    static bool silentUntilPrompted(AgentKind agent);

    /// The environment variable that names the agent's configuration folder ("CLAUDE_CONFIG_DIR",
    /// "CODEX_HOME"); empty for an agent that has none.
    static std::string_view folderVariable(AgentKind agent);

    /// The folder the agent process reads its own configuration from: the one its environment
    /// names (Claude Code's CLAUDE_CONFIG_DIR, Codex's CODEX_HOME), else `inHome` (the agent's
    /// folder relative to a home folder, ".gemini") in the process's own home folder. None when the
    /// environment cannot tell: not readable, no home folder, a relative path.
    static std::optional<std::filesystem::path>
    configFolder(AgentKind agent, const std::filesystem::path &inHome, const Environment &environment);

    /// Whether `a` and `b` name one folder: the same file once both exist, else the same path.
    static bool sameFolder(const std::filesystem::path &a, const std::filesystem::path &b);

    /// Whether the configuration the process reads turns its hooks off: for Claude Code,
    /// "disableAllHooks" set in the settings of `folder` (none: unknown), of the project it works in
    /// (`cwd`) or the machine's managed settings at `managedSettings`; for Codex, an entry of ours
    /// disabled in "config.toml" of `folder` (`installer` tells which are ours). A file that cannot
    /// be read, or is too large to (see `SettingsFileFacts`), turns nothing off.
    static bool hooksTurnedOff(AgentKind agent, const std::optional<std::filesystem::path> &folder,
                               const std::optional<std::string> &cwd, const AgentHookInstaller *installer,
                               SettingsFileFacts &facts, const std::filesystem::path &managedSettings);

    /// Whether the hooks `installer` wrote are in force, unprompted, for a process that reads
    /// `folder`: it is the folder they were written into, they are there now, and for Codex the
    /// user approved each entry of ours since `hooksWrittenAt` and turned none off. A file too large
    /// to read shows none of this.
    static bool inForce(const AgentHookInstaller &installer, const std::filesystem::path &folder,
                        Date hooksWrittenAt, SettingsFileFacts &facts);

    /// Where the machine's administrator sets Claude Code's settings for every user: the
    /// application's place for them unless it is told another.
    static constexpr std::string_view claudeManagedSettings = "/etc/claude-code/managed-settings.json";
};

} // namespace pelimor
