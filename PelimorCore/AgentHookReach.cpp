#include "PelimorCore/AgentHookReach.h"

namespace pelimor {
namespace fs = std::filesystem;

bool AgentHookReach::silentUntilPrompted(AgentKind agent) {
    // Codex runs its SessionStart hook with the first turn, not when its interface opens.
    return agent == AgentKind::codex;
}

std::string_view AgentHookReach::folderVariable(AgentKind agent) {
    return agent == AgentKind::claude ? "CLAUDE_CONFIG_DIR" : agent == AgentKind::codex ? "CODEX_HOME" : "";
}

std::optional<fs::path> AgentHookReach::configFolder(AgentKind agent, const fs::path &inHome,
                                                     const Environment &environment) {
    const std::string_view variable = folderVariable(agent);
    // An empty value counts as unset, as the agents read it.
    if (const auto named = variable.empty() ? std::nullopt : environment(variable);
        named && !named->empty()) {
        const fs::path folder(*named);
        return folder.is_absolute() ? std::optional<fs::path>(folder.lexically_normal()) : std::nullopt;
    }
    const auto home = environment("HOME");
    if (inHome.empty() || inHome.is_absolute() || !home || home->empty() || !fs::path(*home).is_absolute()) {
        return std::nullopt;
    }
    return (fs::path(*home) / inHome).lexically_normal();
}

bool AgentHookReach::sameFolder(const fs::path &a, const fs::path &b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec) && !ec) {
        return true;
    }
    // A trailing slash leaves an empty last element that names nothing.
    const auto normal = [](const fs::path &path) {
        fs::path out = path.lexically_normal();
        return out.has_filename() ? out : out.parent_path();
    };
    return normal(a) == normal(b);
}

bool AgentHookReach::hooksTurnedOff(AgentKind agent, const std::optional<fs::path> &folder,
                                    const std::optional<std::string> &cwd,
                                    const AgentHookInstaller *installer, SettingsFileFacts &facts,
                                    const fs::path &managedSettings) {
    switch (agent) {
    case AgentKind::claude: {
        // Claude Code merges its user, project, local and managed settings; any of them may carry
        // the switch, and one that says so is enough to stop waiting on its hooks.
        if (folder && facts.claudeTurnsHooksOff(*folder / "settings.json")) {
            return true;
        }
        if (cwd && fs::path(*cwd).is_absolute() &&
            (facts.claudeTurnsHooksOff(fs::path(*cwd) / ".claude/settings.json") ||
             facts.claudeTurnsHooksOff(fs::path(*cwd) / ".claude/settings.local.json"))) {
            return true;
        }
        return !managedSettings.empty() && facts.claudeTurnsHooksOff(managedSettings);
    }
    case AgentKind::codex:
        return folder && installer && facts.codexEntryTurnedOff(*installer, *folder / "config.toml");
    default:
        return false;
    }
}

bool AgentHookReach::inForce(const AgentHookInstaller &installer, const fs::path &folder, Date hooksWrittenAt,
                             SettingsFileFacts &facts) {
    if (!sameFolder(folder, installer.configURL.parent_path()) || facts.installed(installer) != true) {
        return false;
    }
    if (installer.agent != AgentKind::codex) {
        return true;
    }
    return facts.codexTrusted(installer, folder / "config.toml", hooksWrittenAt) &&
           !facts.codexEntryTurnedOff(installer, folder / "config.toml");
}

} // namespace pelimor
