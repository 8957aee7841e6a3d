#include "PelimorCore/AgentHookReach.h"

#include "PelimorCore/AgentSetupGuide.h"
#include "platform/fs/AtomicFile.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

namespace pelimor {
namespace fs = std::filesystem;

namespace {

// A settings file turns all hooks off only with the literal true; any other value, an unreadable
// file or one that is not JSON leaves them as they were.
bool claudeSettingsTurnHooksOff(const fs::path &file) {
    const auto text = platform::readRegularFile(file);
    if (!text) {
        return false;
    }
    const nlohmann::json settings = nlohmann::json::parse(*text, nullptr, false);
    if (!settings.is_object()) {
        return false;
    }
    const auto disabled = settings.find("disableAllHooks");
    return disabled != settings.end() && disabled->is_boolean() && disabled->get<bool>();
}

std::string codexStateKey(const AgentHookInstaller &installer, const AgentHookInstaller::Position &position) {
    return installer.configURL.string() + ":" + AgentSetupGuide::snakeCase(position.event) + ":" +
           std::to_string(position.group) + ":" + std::to_string(position.hook);
}

bool codexEntryTurnedOff(const AgentHookInstaller &installer, const fs::path &folder) {
    const auto text = platform::readRegularFile(folder / "config.toml");
    if (!text) {
        return false;
    }
    toml::table document;
    try {
        document = toml::parse(*text, (folder / "config.toml").string());
    } catch (const toml::parse_error &) {
        return false;
    }
    const toml::table *states = document["hooks"]["state"].as_table();
    if (!states) {
        return false;
    }
    const auto positions = installer.ourPositions();
    return std::any_of(positions.begin(), positions.end(), [&](const AgentHookInstaller::Position &position) {
        const toml::table *state = (*states)[codexStateKey(installer, position)].as_table();
        return state && (*state)["enabled"].value<bool>() == false;
    });
}

} // namespace

bool AgentHookReach::silentUntilPrompted(AgentKind agent) {
    // Codex runs its SessionStart hook with the first turn, not when its interface opens.
    return agent == AgentKind::codex;
}

std::optional<fs::path> AgentHookReach::configFolder(AgentKind agent, const fs::path &inHome,
                                                     const Environment &environment) {
    const std::string_view variable = agent == AgentKind::claude  ? "CLAUDE_CONFIG_DIR"
                                      : agent == AgentKind::codex ? "CODEX_HOME"
                                                                  : "";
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
                                    const AgentHookInstaller *installer) {
    switch (agent) {
    case AgentKind::claude: {
        // Claude Code merges its user, project, local and managed settings; any of them may carry
        // the switch, and one that says so is enough to stop waiting on its hooks.
        if (folder && claudeSettingsTurnHooksOff(*folder / "settings.json")) {
            return true;
        }
        if (cwd && fs::path(*cwd).is_absolute() &&
            (claudeSettingsTurnHooksOff(fs::path(*cwd) / ".claude/settings.json") ||
             claudeSettingsTurnHooksOff(fs::path(*cwd) / ".claude/settings.local.json"))) {
            return true;
        }
        return claudeSettingsTurnHooksOff(fs::path(claudeManagedSettings));
    }
    case AgentKind::codex:
        return folder && installer && codexEntryTurnedOff(*installer, *folder);
    default:
        return false;
    }
}

bool AgentHookReach::inForce(const AgentHookInstaller &installer, const fs::path &folder,
                             Date hooksWrittenAt) {
    if (!sameFolder(folder, installer.configURL.parent_path()) || !installer.isInstalled()) {
        return false;
    }
    if (installer.agent != AgentKind::codex) {
        return true;
    }
    return AgentSetupGuide::codexTrusted(installer, folder / "config.toml", hooksWrittenAt) &&
           !codexEntryTurnedOff(installer, folder);
}

} // namespace pelimor
