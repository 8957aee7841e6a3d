// The eight hooked agents' files, layouts and events, and how Pelimor tells that an agent is present.

#include "PelimorCore/AgentHookInstaller.h"
#include "PelimorCore/CLILocator.h"
#include "PelimorCore/Pelimor.h"

#include <algorithm>
#include <initializer_list>

namespace pelimor {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The home folder that every public factory and the parameterless `agentDetected()` build on;
// `all(home)` and the `...In` helpers take any other folder instead.
fs::path realHome() {
    return Pelimor::realHomeDirectory();
}

// The `error_code` overload makes a path that cannot be examined, for example in a folder without
// search permission, count as absent instead of throwing.
bool pathExists(const fs::path &path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// True at the first of `names` found directly inside `folder`; an empty list gives false.
bool anyExists(const fs::path &folder, std::initializer_list<const char *> names) {
    return std::any_of(names.begin(), names.end(),
                       [&](const char *name) { return pathExists(folder / name); });
}

// The installers of a given home folder; the public factories use the real one.

AgentHookInstaller claudeIn(const fs::path &home, const std::string &hookCommandPath,
                            const AgentHookInstaller::OptionalPath &configURL) {
    // Arguments follow the constructor's order. No `detectURL` means the presence folder is the
    // file's own folder, "~/.claude"; no legacy file; `namesEvent` false keeps the event out of
    // the command.
    return {AgentKind::claude,
            configURL.value_or(home / ".claude/settings.json"),
            {"SessionStart", "UserPromptSubmit", "PreToolUse", "PostToolUse", "Notification", "Stop",
             "StopFailure", "SessionEnd"},
            AgentHookInstaller::Layout::grouped(),
            {{"timeout", 5}, {"async", true}, {"type", "command"}},
            "command",
            std::nullopt,
            false,
            std::nullopt,
            hookCommandPath};
}

AgentHookInstaller codexIn(const fs::path &home, const std::string &hookCommandPath,
                           const AgentHookInstaller::OptionalPath &configURL) {
    // The other six events keep the "async" extra; only the two listed in the last argument drop
    // it.
    return {AgentKind::codex,
            configURL.value_or(home / ".codex/hooks.json"),
            {"SessionStart", "UserPromptSubmit", "PreToolUse", "PostToolUse", "PermissionRequest", "Stop",
             "Interrupt", "SessionEnd"},
            AgentHookInstaller::Layout::grouped(),
            {{"timeout", 3}, {"async", true}, {"type", "command"}},
            "command",
            std::nullopt,
            false,
            std::nullopt,
            hookCommandPath,
            // Codex runs a SessionEnd hook in the foreground whatever the entry says, and warns
            // about the "async" member on every run. A background Stop hook is dropped when
            // `codex exec` ends right after its turn, which would leave the session working.
            {"Stop", "SessionEnd"}};
}

AgentHookInstaller geminiIn(const fs::path &home, const std::string &hookCommandPath,
                            const AgentHookInstaller::OptionalPath &configURL) {
    // The extras carry no "async" member, so no Gemini entry is marked for the background; "name"
    // is written as "Pelimor", unlike Qwen's lowercase one.
    return {AgentKind::gemini,
            configURL.value_or(home / ".gemini/settings.json"),
            {"SessionStart", "BeforeAgent", "BeforeTool", "AfterTool", "AfterAgent", "Notification",
             "SessionEnd"},
            AgentHookInstaller::Layout::grouped(),
            {{"timeout", 5000}, {"name", "Pelimor"}, {"type", "command"}},
            "command",
            std::nullopt,
            false,
            std::nullopt,
            hookCommandPath};
}

AgentHookInstaller cursorIn(const fs::path &home, const std::string &hookCommandPath,
                            const AgentHookInstaller::OptionalPath &configURL) {
    // Flat layout with an empty extras object: each entry is plain, with no group around it and no
    // members copied from `entryExtras`.
    return {AgentKind::cursor,
            configURL.value_or(home / ".cursor/hooks.json"),
            {"sessionStart", "beforeSubmitPrompt", "preToolUse", "postToolUse", "afterAgentResponse", "stop",
             "sessionEnd"},
            AgentHookInstaller::Layout::flat(),
            json::object(),
            "command",
            std::nullopt,
            false,
            std::nullopt,
            hookCommandPath};
}

AgentHookInstaller copilotIn(const fs::path &home, const std::string &hookCommandPath,
                             const AgentHookInstaller::OptionalPath &configURL) {
    // A file of Pelimor's own inside the hooks folder, with "bash" as the command key. The
    // presence folder is "~/.copilot", not the file's parent "~/.copilot/hooks", and `namesEvent`
    // puts the event on the command line.
    return {AgentKind::copilot,
            configURL.value_or(home / ".copilot/hooks/pelimor.json"),
            {"sessionStart", "userPromptSubmitted", "preToolUse", "postToolUse", "notification",
             "permissionRequest", "agentStop", "errorOccurred", "sessionEnd"},
            AgentHookInstaller::Layout::flat(),
            {{"type", "command"}, {"timeoutSec", 5}},
            "bash",
            home / ".copilot",
            true,
            std::nullopt,
            hookCommandPath};
}

AgentHookInstaller qwenIn(const fs::path &home, const std::string &hookCommandPath,
                          const AgentHookInstaller::OptionalPath &configURL) {
    // Same events and timeout as Gemini's shape plus "PermissionRequest", "Stop" and
    // "StopFailure"; the entry's "name" is lowercase "pelimor".
    return {AgentKind::qwen,
            configURL.value_or(home / ".qwen/settings.json"),
            {"SessionStart", "UserPromptSubmit", "PreToolUse", "PostToolUse", "Notification",
             "PermissionRequest", "Stop", "StopFailure", "SessionEnd"},
            AgentHookInstaller::Layout::grouped(),
            {{"timeout", 5000}, {"name", "pelimor"}, {"type", "command"}},
            "command",
            std::nullopt,
            false,
            std::nullopt,
            hookCommandPath};
}

AgentHookInstaller droidIn(const fs::path &home, const std::string &hookCommandPath,
                           const AgentHookInstaller::OptionalPath &folder) {
    // Both candidate files live in this one folder, the caller's when given, else "~/.factory".
    const fs::path base = folder.value_or(home / ".factory");
    const std::vector<std::string> events = {"SessionStart", "UserPromptSubmit", "PreToolUse",
                                             "PostToolUse",  "Notification",     "Stop",
                                             "SessionEnd"};
    const json extras = {{"timeout", 5}, {"type", "command"}};
    // Built first so its `hasOtherHooks()` can read settings.json now, at construction; the choice
    // is fixed for this installer's lifetime.
    AgentHookInstaller settings(AgentKind::droid, base / "settings.json", events,
                                AgentHookInstaller::Layout::grouped(), extras, "command", std::nullopt, false,
                                std::nullopt, hookCommandPath);
    // A user who already keeps hooks in settings.json gets ours there too; everyone else gets the
    // dedicated hooks.json, and any entries of ours left in settings.json are cleaned up from there.
    if (!pathExists(base / "hooks.json") && settings.hasOtherHooks()) {
        // Example: a folder with settings.json holding one user hook and no hooks.json yields this
        // installer. If hooks.json exists, even empty, or settings.json holds only Pelimor's
        // entries, the hooks.json installer below is used.
        return settings;
    }
    // Top-level layout: the whole hooks.json object is the event table. settings.json is named as
    // the legacy file, so install and uninstall also take Pelimor's entries out of it.
    return {AgentKind::droid,
            base / "hooks.json",
            events,
            AgentHookInstaller::Layout::topLevel(),
            extras,
            "command",
            std::nullopt,
            false,
            base / "settings.json",
            hookCommandPath};
}

AgentHookInstaller antigravityIn(const fs::path &home, const std::string &hookCommandPath,
                                 const AgentHookInstaller::OptionalPath &configURL) {
    // The table sits under the top-level member "pelimor". The presence folder "~/.gemini" is
    // shared with Gemini CLI, which is why `agentDetected` asks for more than the folder.
    return {AgentKind::antigravity,
            configURL.value_or(home / ".gemini/config/hooks.json"),
            {"SessionStart", "PreInvocation", "PreToolUse", "PostToolUse", "PostInvocation", "Stop"},
            AgentHookInstaller::Layout::named("pelimor"),
            {{"timeout", 5}, {"type", "command"}},
            "command",
            home / ".gemini",
            true,
            std::nullopt,
            hookCommandPath};
}

} // namespace

// The public factories use the real home folder and leave `homeFolder` empty, which messages also
// read as the real home.
AgentHookInstaller AgentHookInstaller::claude(const std::string &hookCommandPath,
                                              const OptionalPath &configURL) {
    return claudeIn(realHome(), hookCommandPath, configURL);
}

AgentHookInstaller AgentHookInstaller::codex(const std::string &hookCommandPath,
                                             const OptionalPath &configURL) {
    return codexIn(realHome(), hookCommandPath, configURL);
}

AgentHookInstaller AgentHookInstaller::gemini(const std::string &hookCommandPath,
                                              const OptionalPath &configURL) {
    return geminiIn(realHome(), hookCommandPath, configURL);
}

AgentHookInstaller AgentHookInstaller::cursor(const std::string &hookCommandPath,
                                              const OptionalPath &configURL) {
    return cursorIn(realHome(), hookCommandPath, configURL);
}

AgentHookInstaller AgentHookInstaller::copilot(const std::string &hookCommandPath,
                                               const OptionalPath &configURL) {
    return copilotIn(realHome(), hookCommandPath, configURL);
}

AgentHookInstaller AgentHookInstaller::qwen(const std::string &hookCommandPath,
                                            const OptionalPath &configURL) {
    return qwenIn(realHome(), hookCommandPath, configURL);
}

AgentHookInstaller AgentHookInstaller::droid(const std::string &hookCommandPath, const OptionalPath &folder) {
    return droidIn(realHome(), hookCommandPath, folder);
}

AgentHookInstaller AgentHookInstaller::antigravity(const std::string &hookCommandPath,
                                                   const OptionalPath &configURL) {
    return antigravityIn(realHome(), hookCommandPath, configURL);
}

// Passes the real home explicitly, so here `homeFolder` is set to it rather than left empty.
std::vector<AgentHookInstaller> AgentHookInstaller::all(const std::string &hookCommandPath) {
    return all(hookCommandPath, realHome());
}

std::vector<AgentHookInstaller> AgentHookInstaller::all(const std::string &hookCommandPath,
                                                        const fs::path &home) {
    // Order matches the header's documented order; Droid's choice of file is made here by reading
    // the files under `home`.
    std::vector<AgentHookInstaller> installers = {
        claudeIn(home, hookCommandPath, {}),  codexIn(home, hookCommandPath, {}),
        geminiIn(home, hookCommandPath, {}),  cursorIn(home, hookCommandPath, {}),
        copilotIn(home, hookCommandPath, {}), qwenIn(home, hookCommandPath, {}),
        droidIn(home, hookCommandPath, {}),   antigravityIn(home, hookCommandPath, {})};
    // Set after construction because no `...In` helper takes it; messages then write paths under
    // `home` as "~".
    for (AgentHookInstaller &installer : installers) {
        installer.homeFolder = home;
    }
    return installers;
}

bool AgentHookInstaller::agentDetected() const {
    return agentDetected(realHome());
}

// `home` is used only to look for programs and desktop entries; the folder tested first comes from
// `detectURL` or `configURL`.
bool AgentHookInstaller::agentDetected(const fs::path &home) const {
    // Example: Claude's "~/.claude/settings.json" with no `detectURL` gives "~/.claude"; Copilot
    // gives its `detectURL`, "~/.copilot".
    const fs::path folder = detectURL.value_or(configURL.parent_path());
    // A missing folder rules the agent out before any program lookup.
    if (!pathExists(folder)) {
        return false;
    }
    switch (agent) {
    case AgentKind::gemini:
        // "~/.gemini" also exists for Antigravity, so the folder alone does not show Gemini CLI:
        // its program or one of these entries inside the folder is required.
        return CLILocator::exists("gemini", home) ||
               anyExists(folder,
                         {"installation_id", "oauth_creds.json", "google_accounts.json", "tmp", "history"});
    case AgentKind::copilot:
        // The folder alone is not taken as proof; the program or one of these entries inside
        // "~/.copilot" decides.
        return CLILocator::exists("copilot", home) ||
               anyExists(folder, {"config.json", "session-state", "history-session-state",
                                  "command-history-state.json", "pkg"});
    // Any one of the checks suffices; they are tried in order, so the program lookups run only
    // when no folder or desktop entry is found.
    case AgentKind::antigravity:
        // Where a Mac would have an application bundle, a Linux desktop has a desktop entry, either
        // installed system-wide or in the user's own data folder.
        return anyExists(folder, {"antigravity", "antigravity-cli", "antigravity-ide"}) ||
               pathExists("/usr/share/applications/antigravity.desktop") ||
               pathExists(home / ".local/share/applications/antigravity.desktop") ||
               CLILocator::exists("agy", home) || CLILocator::exists("antigravity", home);
    // Every other agent counts as present as soon as its presence folder exists.
    default:
        return true;
    }
}

} // namespace pelimor
