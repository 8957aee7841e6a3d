/*
 * Tests how AgentHookReach decides where an agent looks for its hooks and whether they take
 * effect: the folder an agent reads given its environment, whether settings files turn hooks off,
 * and whether an installed Codex hook is in force. Environments are built from plain maps through
 * a lambda, so each case sets exactly the variables it names. Every look through a
 * SettingsFileFacts is preceded by beginScan, because the files change between looks. The Codex
 * test walks one file through install, approval and an entry turned off, checking inForce and
 * hooksTurnedOff after each step.
 */
#include "PelimorCore/AgentHookReach.h"

#include "tests/support/TempFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>

using namespace pelimor;
using pelimor::testing::TempFolder;
namespace fs = std::filesystem;

namespace {

// std::less<> lets find take the string_view name without building a std::string. A name absent
// from the map yields nullopt, which differs from a name mapped to "": the cases use the latter
// for a variable that is set but empty.
AgentHookReach::Environment environment(std::map<std::string, std::string, std::less<>> variables) {
    return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
}

// Parent folders are made first, so a case can name a nested path such as
// "project/.claude/settings.json" under a fresh root.
void write(const fs::path &file, const std::string &text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

} // namespace

TEST(AgentHookReach, TheFolderAnAgentReadsIsTheOneItsOwnEnvironmentNames) {
    struct Case {
        const char *name;
        AgentKind agent;
        fs::path inHome;
        std::map<std::string, std::string, std::less<>> variables;
        std::optional<fs::path> folder;
    };
    // The cases expect CODEX_HOME to be normalized, "/srv/codex/./x/.." giving "/srv/codex/"; an
    // empty CODEX_HOME falls back to HOME, while a relative CODEX_HOME, a relative HOME or no HOME
    // at all gives nullopt.
    const Case cases[] = {
        {"Codex in its home folder", AgentKind::codex, ".codex", {{"HOME", "/home/ada"}}, "/home/ada/.codex"},
        {"CODEX_HOME wins",
         AgentKind::codex,
         ".codex",
         {{"HOME", "/home/ada"}, {"CODEX_HOME", "/srv/codex/./x/.."}},
         "/srv/codex/"},
        {"an empty CODEX_HOME counts as unset",
         AgentKind::codex,
         ".codex",
         {{"HOME", "/home/ada"}, {"CODEX_HOME", ""}},
         "/home/ada/.codex"},
        {"a relative CODEX_HOME cannot be told",
         AgentKind::codex,
         ".codex",
         {{"HOME", "/home/ada"}, {"CODEX_HOME", "codex"}},
         std::nullopt},
        {"Claude Code's CLAUDE_CONFIG_DIR",
         AgentKind::claude,
         ".claude",
         {{"HOME", "/home/ada"}, {"CLAUDE_CONFIG_DIR", "/srv/claude"}},
         "/srv/claude"},
        {"another agent's variable means nothing to Claude Code",
         AgentKind::claude,
         ".claude",
         {{"HOME", "/home/ada"}, {"CODEX_HOME", "/srv/codex"}},
         "/home/ada/.claude"},
        {"Gemini CLI in a home folder of its own",
         AgentKind::gemini,
         ".gemini",
         {{"HOME", "/home/bo"}},
         "/home/bo/.gemini"},
        {"an environment that could not be read", AgentKind::codex, ".codex", {}, std::nullopt},
        {"a relative home folder", AgentKind::gemini, ".gemini", {{"HOME", "home"}}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentHookReach::configFolder(c.agent, c.inHome, environment(c.variables)), c.folder);
    }
    // The paths are compared once normalized, so a trailing slash or "." does not matter, but one
    // name being a prefix of another is no match.
    EXPECT_TRUE(AgentHookReach::sameFolder("/srv/codex/", "/srv/./codex"));
    EXPECT_FALSE(AgentHookReach::sameFolder("/srv/codex", "/srv/codex2"));
}

TEST(AgentHookReach, ClaudeCodesHooksAreOffWhereverItsSettingsSaySo) {
    struct Case {
        const char *name;
        std::string file;
        std::string text;
        bool off;
    };
    // Only a JSON boolean true under disableAllHooks, in one of the four places passed below,
    // turns hooks off; false, a string, unparseable text or a file in another folder leaves them
    // on.
    const Case cases[] = {
        {"the user's settings", "config/settings.json", R"({"disableAllHooks": true})", true},
        {"the project's settings", "project/.claude/settings.json", R"({"disableAllHooks": true})", true},
        {"the project's local settings", "project/.claude/settings.local.json",
         R"({"disableAllHooks": true})", true},
        {"the machine's managed settings", "etc/claude-code/managed-settings.json",
         R"({"disableAllHooks": true})", true},
        {"set to false", "config/settings.json", R"({"disableAllHooks": false})", false},
        {"a string is not the switch", "config/settings.json", R"({"disableAllHooks": "true"})", false},
        {"not JSON", "config/settings.json", R"({"disableAllHooks": true)", false},
        {"another folder's settings", "elsewhere/settings.json", R"({"disableAllHooks": true})", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own root, so one case's file cannot turn hooks off for the next.
        TempFolder root;
        write(root.path() / c.file, c.text);
        SettingsFileFacts facts;
        facts.beginScan();
        // The arguments are the user's config folder, the project folder as a string, no
        // installer, and a managed-settings path under the same root.
        EXPECT_EQ(AgentHookReach::hooksTurnedOff(AgentKind::claude, root.path() / "config",
                                                 (root.path() / "project").string(), nullptr, facts,
                                                 root.path() / "etc/claude-code/managed-settings.json"),
                  c.off);
    }
}

TEST(AgentHookReach, CodexsHooksAreInForceOnlyApprovedNotTurnedOffAndInTheFolderItReads) {
    TempFolder root;
    const fs::path folder = root.path() / ".codex";
    auto codex = AgentHookInstaller::codex("/opt/Pelimor/bin/pelimor-hook", folder / "hooks.json");
    // With only two events, two approvals are enough to approve every entry.
    codex.events = {"SessionStart", "Stop"};
    const auto approvals = [&](const std::string &extra) {
        std::string config;
        for (const std::string event : {"session_start", "stop"}) {
            // The hashes Codex recorded when the user approved these two entries.
            const std::string hash =
                event == "stop" ? "sha256:afbb95a608a3dc145ef59322180594f294892423cd3d41645a036f4af665fecb"
                                : "sha256:4815eb8f57787277d59a1faf06c5b4ec6a36ce7dab07672b3d949d69d3372dc3";
            // One TOML table per event, keyed by the hooks file path, the event's snake-case name
            // and two zeros; any extra lines go only under the stop entry, so a single entry can
            // be turned off or on.
            config += "[hooks.state.\"" + codex.configURL.string() + ":" + event + ":0:0\"]\n" +
                      "trusted_hash = \"" + hash + "\"\n" + (event == "stop" ? extra : "");
        }
        return config;
    };
    // Each look is a scan of its own, as the files change between them.
    SettingsFileFacts facts;
    const auto inForce = [&](const fs::path &reads) {
        facts.beginScan();
        return AgentHookReach::inForce(codex, reads, Date::distantPast(), facts);
    };
    const auto turnedOff = [&] {
        facts.beginScan();
        return AgentHookReach::hooksTurnedOff(AgentKind::codex, folder, std::nullopt, &codex, facts, {});
    };
    // In force needs the hooks written, every entry approved, and the folder Codex reads to be
    // this installer's: once approved, a look from another folder is still false.
    EXPECT_FALSE(inForce(folder)) << "nothing written yet";
    codex.install();
    EXPECT_FALSE(inForce(folder)) << "not approved";
    write(folder / "config.toml", approvals(""));
    EXPECT_TRUE(inForce(folder));
    EXPECT_FALSE(inForce(root.path() / "other"));
    EXPECT_FALSE(turnedOff());

    // Turning off one entry is enough to make the hooks not in force and to count as turned off;
    // setting it back to true restores both.
    write(folder / "config.toml", approvals("enabled = false\n"));
    EXPECT_FALSE(inForce(folder)) << "one entry turned off";
    EXPECT_TRUE(turnedOff());
    write(folder / "config.toml", approvals("enabled = true\n"));
    EXPECT_TRUE(inForce(folder));
    EXPECT_TRUE(AgentHookReach::silentUntilPrompted(AgentKind::codex));
    EXPECT_FALSE(AgentHookReach::silentUntilPrompted(AgentKind::claude));
}
