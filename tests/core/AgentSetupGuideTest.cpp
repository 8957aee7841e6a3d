/*
 * Checks AgentSetupGuide's verdict on whether an agent's hook setup is finished. For the codex
 * installer, codexTrusted parses config.toml as TOML. For each entry the installer wrote, it
 * requires a hooks.state table, keyed by configURL and the snake_case event, whose trusted_hash
 * equals that entry's recorded hash, and it requires the config to be no more than 2 s older than
 * the hooks. status wraps this verdict as one codexTrust step. For other agents that need setup,
 * status instead reports a freshSessions step that notes sessions started before the hooks. Each
 * test runs in its own temporary home from mkdtemp, which TearDown removes.
 */
#include "PelimorCore/AgentSetupGuide.h"

#include "platform/fs/FileStatus.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

using namespace pelimor;
namespace fs = std::filesystem;

namespace {

// This path is written into the hook commands; changing it changes the written entries, so the
// hashes below would no longer approve them.
const std::string toolPath = "/opt/Pelimor/bin/pelimor-hook";
// Expected note on the codexTrust step whenever the step is not done.
const std::string notSeen = "Pelimor doesn't see the approval yet.";
// What Codex recorded when the user approved our SessionStart and PreToolUse entries for `toolPath`
// (see tests/fixtures/hooks/codex-trust).
const std::string sessionStartHash =
    "sha256:4815eb8f57787277d59a1faf06c5b4ec6a36ce7dab07672b3d949d69d3372dc3";
// Compared with the stored value as exact text, prefix included.
const std::string preToolUseHash = "sha256:c0527fd3ebb3b96306fe5f844a1b2d50efd801eba3f3768aefe0f1e666de440b";

// One TOML key/value line; the hash is quoted so it parses as a string.
std::string approval(const std::string &hash) {
    return "trusted_hash = \"" + hash + "\"\n";
}

std::string readFixture(const std::string &name) {
    // Opened in binary so the fixture's bytes reach the test unchanged.
    std::ifstream in(std::string(PELIMOR_FIXTURES) + "/hooks/codex-trust/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string formatted(Date date) {
    // Test formatter that gives "T" plus whole seconds since 1970, so notes do not depend on
    // locale or time zone; hooks − 10 = 999,990 s prints as T999990.
    return "T" + std::to_string(static_cast<long long>(date.secondsSince1970));
}

class AgentSetupGuideTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array; each test
        // gets a fresh folder.
        char pattern[] = "/tmp/pelimor-setup-XXXXXX";
        home = mkdtemp(pattern);
    }
    // Removes the whole temporary home together with every file the test wrote.
    void TearDown() override { fs::remove_all(home); }

    /// A Codex installer with two events and its hooks written; returns the config.toml's path.
    AgentHookInstaller codexWithHooks() {
        // Two events keep the expected approvals to exactly two tables.
        auto codex = AgentHookInstaller::codex(toolPath, home / ".codex/hooks.json");
        codex.events = {"SessionStart", "PreToolUse"};
        codex.install();
        return codex;
    }

    std::string section(const AgentHookInstaller &codex, const std::string &event, const std::string &body) {
        // Builds a hooks.state table whose quoted key joins configURL, the snake_case event and
        // ":0:0"; the quotes are needed because the key contains dots, slashes and colons.
        return "[hooks.state.\"" + codex.configURL.string() + ":" + event + ":0:0\"]\n" + body;
    }

    /// Writes config.toml and returns its modification date.
    Date writeConfig(const std::string &text) {
        const fs::path config = home / ".codex/config.toml";
        // The temporary ofstream is flushed and closed at the end of this statement, before the
        // file's status is read.
        std::ofstream(config) << text;
        // Uses the file's real modification time, so hook times in the tests are offsets from what
        // the check itself reads.
        return Date{platform::fileStatus(config)->modificationTime};
    }

    fs::path home;
};

AgentSetupGuide::ProcessStart process(AgentKind agent, double started,
                                      std::optional<std::string> hostApp = std::nullopt) {
    return {AgentProcess{1234, agent, "/src", std::move(hostApp)}, Date{started}};
}

} // namespace

// hooksWrittenAfterConfig moves the hooks time past the config's modification time: at 1 or 2 s
// the approval still counts, but at 3 s the config is taken as written before the current hooks.
TEST_F(AgentSetupGuideTest, CodexTrustNeedsAnApprovalOfEveryEntryAsWrittenAfterTheHooks) {
    const auto codex = codexWithHooks();
    const std::string trusted = "enabled = true\n" + approval(sessionStartHash);
    const std::string ptuTrusted = approval(preToolUseHash);
    const std::string untrusted = "enabled = true\n";
    struct Case {
        const char *name;
        std::string text;
        TimeInterval hooksWrittenAfterConfig;
        bool done;
    };
    // Beyond timing, each entry needs its own table with a trusted_hash equal to its recorded hash
    // as exact text. A hash in the next table, at the other entry's key, for old entries, without
    // its sha256: prefix, under another algorithm name, in capitals, or not a string approves
    // nothing. Headers are found by parsing TOML, so a commented-out or quoted header does not
    // count, while spaced, single-quoted or dotted-key spellings do, and a parse error anywhere
    // fails the whole check.
    const Case cases[] = {
        {"both approved",
         "model = \"x\"\n\n" + section(codex, "session_start", trusted) + "\n" +
             section(codex, "pre_tool_use", ptuTrusted),
         1, true},
        {"both approved, written exactly 2 s before the hooks",
         section(codex, "session_start", trusted) + section(codex, "pre_tool_use", ptuTrusted), 2, true},
        {"written 3 s before the hooks",
         section(codex, "session_start", trusted) + section(codex, "pre_tool_use", ptuTrusted), 3, false},
        {"one section without the hash",
         section(codex, "session_start", trusted) + section(codex, "pre_tool_use", untrusted), 0, false},
        {"the hash of the following section does not count",
         section(codex, "session_start", untrusted) + section(codex, "pre_tool_use", ptuTrusted), 0, false},
        {"one section missing", section(codex, "pre_tool_use", ptuTrusted), 0, false},
        {"an unrelated table header ends the section",
         section(codex, "session_start", "enabled = true\n[other]\n" + approval(sessionStartHash)) +
             section(codex, "pre_tool_use", ptuTrusted),
         0, false},
        // An approval counts for the entry it approves, not for any entry at that place.
        {"each approval recorded at the other entry's place",
         section(codex, "session_start", ptuTrusted) + section(codex, "pre_tool_use", trusted), 0, false},
        {"an approval of entries that are no longer there",
         section(codex, "session_start", approval("sha256:0")) + section(codex, "pre_tool_use", ptuTrusted),
         0, false},
        // A hash Pelimor cannot tell to be Codex's, of this entry, approves nothing.
        {"the digest without its prefix",
         section(codex, "session_start", approval(sessionStartHash.substr(7))) +
             section(codex, "pre_tool_use", ptuTrusted),
         0, false},
        {"the digest under another name",
         section(codex, "session_start", approval("sha512:" + sessionStartHash.substr(7))) +
             section(codex, "pre_tool_use", ptuTrusted),
         0, false},
        {"the digest in capitals",
         section(codex, "session_start",
                 approval("sha256:4815EB8F57787277D59A1FAF06C5B4EC6A36CE7DAB07672B3D949D69D3372DC3")) +
             section(codex, "pre_tool_use", ptuTrusted),
         0, false},
        {"a hash that is not text",
         section(codex, "session_start", "trusted_hash = 4815\n") +
             section(codex, "pre_tool_use", ptuTrusted),
         0, false},
        // Read as TOML: what only looks like a header is none, and any spelling of one is one.
        {"a commented-out header",
         "# " + section(codex, "session_start", "") + approval(sessionStartHash) +
             section(codex, "pre_tool_use", ptuTrusted),
         0, false},
        {"a header inside a string",
         "note = \'\'\'\n" + section(codex, "session_start", trusted) + "\'\'\'\n" +
             section(codex, "pre_tool_use", ptuTrusted),
         0, false},
        {"headers written with spaces and literal quotes",
         "[ hooks . state . \'" + codex.configURL.string() + ":session_start:0:0\' ]\n" + trusted +
             "[hooks.state]\n\"" + codex.configURL.string() + ":pre_tool_use:0:0\".trusted_hash = \"" +
             preToolUseHash + "\"\n",
         0, true},
        {"not TOML at all",
         section(codex, "session_start", trusted) + section(codex, "pre_tool_use", ptuTrusted) + "= broken\n",
         0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Date written = writeConfig(c.text);
        // The hooks time is the config's modification time plus the case's offset.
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
    // With no config.toml yet, nothing is trusted.
    EXPECT_FALSE(AgentSetupGuide::codexTrusted(codex, home / ".codex/config.toml", now));
    const Date written = writeConfig(section(codex, "session_start", approval(sessionStartHash)) +
                                     section(codex, "pre_tool_use", approval(preToolUseHash)));
    const fs::path elsewhere = home / "elsewhere.toml";
    // A copy with identical text lets status be pointed at a different config path.
    fs::copy_file(home / ".codex/config.toml", elsewhere);
    EXPECT_TRUE(AgentSetupGuide::codexTrusted(codex, home / ".codex/config.toml", written));
    // Hooks written 100 s before the config pass, because only a config older than the hooks by
    // more than 2 s fails.
    EXPECT_TRUE(AgentSetupGuide::status(AgentKind::codex, codex, written - 100, {}, elsewhere)[0].done);
    codex.uninstall();
    // After uninstall our entries are gone from the hooks file, so the same approvals approve
    // nothing.
    EXPECT_FALSE(AgentSetupGuide::codexTrusted(codex, home / ".codex/config.toml", written));
}

// Every copy of Pelimor writes its own tool's path into the commands, so when another copy connects
// (or the hooks move) Codex asks for approval again and runs none of them meanwhile, while the old
// approvals stay in config.toml, which Codex rewrites as a session starts.
TEST_F(AgentSetupGuideTest, AnApprovalOfAnotherCopysCommandsIsNoApproval) {
    // Codex's own config.toml after "Trust all" over the eight entries this copy writes.
    std::string config = readFixture("pelimor-config.toml");
    // Replaces every @CODEX_HOME@ placeholder (12 characters) with this test's folder, so the
    // fixture's table keys point into this home.
    for (std::size_t at = 0; (at = config.find("@CODEX_HOME@", at)) != std::string::npos;) {
        config.replace(at, 12, (home / ".codex").string());
    }
    // Builds a codex installer over the same hooks.json for a given tool path.
    const auto installer = [&](const std::string &tool) {
        return AgentHookInstaller::codex(tool, home / ".codex/hooks.json");
    };
    const auto approved = [&] {
        // The config is rewritten on each call so its modification time is not older than the
        // hooks just installed.
        const Date written = writeConfig(config);
        return AgentSetupGuide::codexTrusted(installer(toolPath), home / ".codex/config.toml", written);
    };
    installer(toolPath).install();
    EXPECT_TRUE(approved()) << "the entries as this copy writes them are the ones Codex approved";

    // A different tool path changes the written commands, so the fixture's hashes no longer match
    // them.
    const auto other = installer("/home/me/src/pelimor/build/libexec/pelimor/pelimor-hook");
    other.install();
    const Date written = writeConfig(config);
    EXPECT_FALSE(AgentSetupGuide::codexTrusted(other, home / ".codex/config.toml", written));
    const auto statuses = AgentSetupGuide::status(AgentKind::codex, other, written, {}, std::nullopt);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_FALSE(statuses[0].done);
    EXPECT_EQ(statuses[0].note, notSeen);

    // Reinstalling with the first path restores exactly the entries that were approved.
    installer(toolPath).install();
    EXPECT_TRUE(approved()) << "the old approval approves these entries again";
}

TEST_F(AgentSetupGuideTest, CodexTrustNeedsAHooksFileCodexCanRead) {
    const auto codex = codexWithHooks();
    const std::string approvals = section(codex, "session_start", approval(sessionStartHash)) +
                                  section(codex, "pre_tool_use", approval(preToolUseHash));
    EXPECT_TRUE(AgentSetupGuide::codexTrusted(codex, home / ".codex/config.toml", writeConfig(approvals)));

    // Another tool's entry whose time-out is text makes Codex drop the whole file.
    auto file = codex.load();
    file["hooks"]["PostCompact"] =
        nlohmann::json::parse(R"([{"hooks": [{"type": "command", "command": "x", "timeout": "5"}]}])");
    codex.save(file);
    // isCurrent still holds because our own entries are unchanged; only codexTrusted notices that
    // the file as a whole would be rejected.
    EXPECT_TRUE(codex.isCurrent());
    EXPECT_FALSE(AgentSetupGuide::codexTrusted(codex, home / ".codex/config.toml", writeConfig(approvals)));
}

// For these agents setup is one freshSessions step: it is done unless a process of the same agent
// started clearly before the hooks time of 1,000,000 s; 1 s earlier is not flagged, 10 s is, and
// processes started later or belonging to other agents are ignored.
TEST_F(AgentSetupGuideTest, FreshSessionsNoteTheStaleOnes) {
    const auto installer = AgentHookInstaller::gemini(toolPath, home / ".gemini/settings.json");
    const double hooks = 1'000'000;
    struct Case {
        const char *name;
        AgentKind agent;
        std::vector<AgentSetupGuide::ProcessStart> processes;
        std::optional<std::string> note;
    };
    // Several stale sessions are counted in the note; when one is hosted by the agent's own app,
    // the note names that app instead and shows T999940, the start of the session opened 60 s
    // early, not the hosted one's 30 s.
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
        // The status reports the agent's first step, and done is true exactly when no note is
        // given.
        EXPECT_EQ(statuses[0].step, AgentSetupGuide::steps(c.agent)[0]);
        EXPECT_EQ(statuses[0].done, !c.note.has_value());
        EXPECT_EQ(statuses[0].note, c.note);
    }
}

TEST_F(AgentSetupGuideTest, StepsExistOnlyForAgentsThatNeedThem) {
    const auto installer = AgentHookInstaller::claude(toolPath, home / "settings.json");
    // These agents need no setup step, so status is empty even for a process started long before
    // the hooks.
    for (AgentKind agent : {AgentKind::claude, AgentKind::cursor, AgentKind::antigravity, AgentKind::aider}) {
        SCOPED_TRACE(rawValue(agent));
        EXPECT_TRUE(AgentSetupGuide::steps(agent).empty());
        EXPECT_TRUE(
            AgentSetupGuide::status(agent, installer, Date{0}, {process(agent, -100)}, std::nullopt).empty());
    }
    const std::vector<AgentSetupGuide::Step> droidSteps = {
        {"Start a new Droid session. If Droid says the hooks changed, keep them (check with /hooks).",
         AgentSetupGuide::Check::freshSessions}};
    // droid has a single freshSessions step with its instruction text.
    EXPECT_EQ(AgentSetupGuide::steps(AgentKind::droid), droidSteps);
}

// An underscore goes before each capital except at the start, and everything is lowercased: "ABC"
// becomes "a_b_c", and input without capitals is returned unchanged.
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
    // Only non-emptiness and the year are checked, so the exact format and the time zone may vary.
    const std::string text = AgentSetupGuide::localDateTime(Date{1'800'000'000});
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text.find("2027"), std::string::npos) << text;
}
