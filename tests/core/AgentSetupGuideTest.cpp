#include "PelimorCore/AgentSetupGuide.h"

#include "platform/fs/FileStatus.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace pelimor;
namespace fs = std::filesystem;

namespace {

const std::string toolPath = "/opt/Pelimor/bin/pelimor-hook";
const std::string notSeen = "Pelimor doesn't see the approval yet.";

std::string formatted(Date date) {
    return "T" + std::to_string(static_cast<long long>(date.secondsSince1970));
}

class AgentSetupGuideTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelimor-setup-XXXXXX";
        home = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(home); }

    /// A Codex installer with two events and its hooks written; returns the config.toml's path.
    AgentHookInstaller codexWithHooks() {
        auto codex = AgentHookInstaller::codex(toolPath, home / ".codex/hooks.json");
        codex.events = {"SessionStart", "PreToolUse"};
        codex.install();
        return codex;
    }

    std::string section(const AgentHookInstaller &codex, const std::string &event, const std::string &body) {
        return "[hooks.state.\"" + codex.configURL.string() + ":" + event + ":0:0\"]\n" + body;
    }

    /// Writes config.toml and returns its modification date.
    Date writeConfig(const std::string &text) {
        const fs::path config = home / ".codex/config.toml";
        std::ofstream(config) << text;
        return Date{platform::fileStatus(config)->modificationTime};
    }

    fs::path home;
};

AgentSetupGuide::ProcessStart process(AgentKind agent, double started,
                                      std::optional<std::string> hostApp = std::nullopt) {
    return {AgentProcess{1234, agent, "/src", std::move(hostApp)}, Date{started}};
}

} // namespace

TEST_F(AgentSetupGuideTest, CodexTrustNeedsATrustedSectionForEveryEntryWrittenAfterTheHooks) {
    const auto codex = codexWithHooks();
    const std::string trusted = "enabled = true\ntrusted_hash = \"abc\"\n";
    const std::string untrusted = "enabled = true\n";
    struct Case {
        const char *name;
        std::string text;
        TimeInterval hooksWrittenAfterConfig;
        bool done;
    };
    const Case cases[] = {
        {"both trusted",
         "model = \"x\"\n\n" + section(codex, "session_start", trusted) + "\n" +
             section(codex, "pre_tool_use", trusted),
         1, true},
        {"both trusted, written exactly 2 s before the hooks",
         section(codex, "session_start", trusted) + section(codex, "pre_tool_use", trusted), 2, true},
        {"written 3 s before the hooks",
         section(codex, "session_start", trusted) + section(codex, "pre_tool_use", trusted), 3, false},
        {"one section without the hash",
         section(codex, "session_start", trusted) + section(codex, "pre_tool_use", untrusted), 0, false},
        {"the hash of the following section does not count",
         section(codex, "session_start", untrusted) + section(codex, "pre_tool_use", trusted), 0, false},
        {"one section missing", section(codex, "pre_tool_use", trusted), 0, false},
        {"an unrelated table header ends the section",
         section(codex, "session_start", "enabled = true\n[other]\ntrusted_hash = \"x\"\n") +
             section(codex, "pre_tool_use", trusted),
         0, false},
        // Read as TOML: what only looks like a header is none, and any spelling of one is one.
        {"a commented-out header",
         "# " + section(codex, "session_start", "") + "trusted_hash = \"x\"\n" +
             section(codex, "pre_tool_use", trusted),
         0, false},
        {"a header inside a string",
         "note = '''\n" + section(codex, "session_start", trusted) + "'''\n" +
             section(codex, "pre_tool_use", trusted),
         0, false},
        {"headers written with spaces and literal quotes",
         "[ hooks . state . '" + codex.configURL.string() + ":session_start:0:0' ]\n" + trusted +
             "[hooks.state]\n\"" + codex.configURL.string() + ":pre_tool_use:0:0\".trusted_hash = \"y\"\n",
         0, true},
        {"not TOML at all",
         section(codex, "session_start", trusted) + section(codex, "pre_tool_use", trusted) + "= broken\n", 0,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Date written = writeConfig(c.text);
        const Date hooksWrittenAt = written + c.hooksWrittenAfterConfig;
        EXPECT_EQ(AgentSetupGuide::codexTrusted(codex, home / ".codex/config.toml", hooksWrittenAt), c.done);
        const auto statuses =
            AgentSetupGuide::status(AgentKind::codex, codex, hooksWrittenAt, {}, std::nullopt);
        ASSERT_EQ(statuses.size(), 1u);
        EXPECT_EQ(statuses[0].step.check, AgentSetupGuide::Check::codexTrust);
        EXPECT_EQ(statuses[0].done, c.done);
        EXPECT_EQ(statuses[0].note, c.done ? std::nullopt : std::optional<std::string>(notSeen));
    }
}

TEST_F(AgentSetupGuideTest, CodexTrustIsNotSeenWithoutAFileOrWithoutOurEntries) {
    auto codex = codexWithHooks();
    const Date now{2'000'000'000};
    EXPECT_FALSE(AgentSetupGuide::codexTrusted(codex, home / ".codex/config.toml", now));
    const Date written = writeConfig(section(codex, "session_start", "trusted_hash = \"a\"\n") +
                                     section(codex, "pre_tool_use", "trusted_hash = \"b\"\n"));
    const fs::path elsewhere = home / "elsewhere.toml";
    fs::copy_file(home / ".codex/config.toml", elsewhere);
    EXPECT_TRUE(AgentSetupGuide::codexTrusted(codex, home / ".codex/config.toml", written));
    EXPECT_TRUE(AgentSetupGuide::status(AgentKind::codex, codex, written - 100, {}, elsewhere)[0].done);
    codex.uninstall();
    EXPECT_FALSE(AgentSetupGuide::codexTrusted(codex, home / ".codex/config.toml", written));
}

TEST_F(AgentSetupGuideTest, FreshSessionsNoteTheStaleOnes) {
    const auto installer = AgentHookInstaller::gemini(toolPath, home / ".gemini/settings.json");
    const double hooks = 1'000'000;
    struct Case {
        const char *name;
        AgentKind agent;
        std::vector<AgentSetupGuide::ProcessStart> processes;
        std::optional<std::string> note;
    };
    const Case cases[] = {
        {"started 1 s before the hooks",
         AgentKind::gemini,
         {process(AgentKind::gemini, hooks - 1)},
         std::nullopt},
        {"started 10 s before the hooks",
         AgentKind::gemini,
         {process(AgentKind::gemini, hooks + 5), process(AgentKind::gemini, hooks - 10)},
         "A session opened T999990, before the hooks were added, is still running."},
        {"another agent's process does not count",
         AgentKind::gemini,
         {process(AgentKind::qwen, hooks - 10)},
         std::nullopt},
        {"two stale sessions",
         AgentKind::copilot,
         {process(AgentKind::copilot, hooks - 50, "Terminal"), process(AgentKind::copilot, hooks - 99)},
         "2 sessions opened before the hooks were added are still running."},
        {"hosted by the agent's own application",
         AgentKind::qwen,
         {process(AgentKind::qwen, hooks - 30, "QWEN Desktop"), process(AgentKind::qwen, hooks - 60)},
         "The QWEN Desktop app has been open since T999940, before the hooks were added. Quit it and open it "
         "again."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto statuses =
            AgentSetupGuide::status(c.agent, installer, Date{hooks}, c.processes, std::nullopt, formatted);
        ASSERT_EQ(statuses.size(), 1u);
        EXPECT_EQ(statuses[0].step, AgentSetupGuide::steps(c.agent)[0]);
        EXPECT_EQ(statuses[0].done, !c.note.has_value());
        EXPECT_EQ(statuses[0].note, c.note);
    }
}

TEST_F(AgentSetupGuideTest, StepsExistOnlyForAgentsThatNeedThem) {
    const auto installer = AgentHookInstaller::claude(toolPath, home / "settings.json");
    for (AgentKind agent : {AgentKind::claude, AgentKind::cursor, AgentKind::antigravity, AgentKind::aider}) {
        SCOPED_TRACE(rawValue(agent));
        EXPECT_TRUE(AgentSetupGuide::steps(agent).empty());
        EXPECT_TRUE(
            AgentSetupGuide::status(agent, installer, Date{0}, {process(agent, -100)}, std::nullopt).empty());
    }
    const std::vector<AgentSetupGuide::Step> droidSteps = {
        {"Start a new Droid session. If Droid says the hooks changed, keep them (check with /hooks).",
         AgentSetupGuide::Check::freshSessions}};
    EXPECT_EQ(AgentSetupGuide::steps(AgentKind::droid), droidSteps);
}

TEST_F(AgentSetupGuideTest, SnakeCaseSplitsBeforeCapitals) {
    const std::pair<const char *, const char *> cases[] = {
        {"SessionStart", "session_start"},
        {"UserPromptSubmit", "user_prompt_submit"},
        {"Stop", "stop"},
        {"PreToolUse", "pre_tool_use"},
        {"preToolUse", "pre_tool_use"},
        {"ABC", "a_b_c"},
        {"stop", "stop"},
        {"", ""},
    };
    for (const auto &[name, expected] : cases) {
        EXPECT_EQ(AgentSetupGuide::snakeCase(name), expected) << name;
    }
}

TEST_F(AgentSetupGuideTest, TheDefaultFormatterWritesALocalDateAndTime) {
    const std::string text = AgentSetupGuide::localDateTime(Date{1'800'000'000});
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text.find("2027"), std::string::npos) << text;
}
