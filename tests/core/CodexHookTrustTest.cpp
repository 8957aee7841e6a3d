/*
 * Checks CodexHookTrust against hashes and parse rules taken from the agent's own files. Each
 * fixture pair holds a hooks file and the config that recorded approvals for it. recordedHashes
 * pulls those approvals out by key, so each one can be compared with trustedHash for the same
 * event, group index and entry index. The other two tests build groups in place with group and
 * entry: one expects no hash where an entry would not run or carries something trustedHash does
 * not handle, and the other checks which whole texts readHooksFile accepts.
 */
#include "PelimorCore/CodexHookTrust.h"

#include "PelimorCore/AgentSetupGuide.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>

using namespace pelimor;
using json = nlohmann::json;

namespace {

// PELIMOR_FIXTURES comes from the build as the fixtures root; the trailing slash lets readFixture
// append a bare file name.
const std::string fixtures = std::string(PELIMOR_FIXTURES) + "/hooks/codex-trust/";

// A file that cannot be opened gives empty text rather than an error, so a wrong name shows up as
// a JSON parse failure or as an empty map from recordedHashes.
std::string readFixture(const std::string &name) {
    // Read in binary so line ends reach the regex as stored.
    std::ifstream in(fixtures + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The hashes Codex recorded in a "config.toml", by "<event label>:<group>:<hook>". Codex writes one
/// state section per approved entry, its header on one line and the hash on the next.
std::map<std::string, std::string> recordedHashes(const std::string &config) {
    // The first capture is the key "<snake-case event>:<group>:<entry>", the second the hash. The
    // hash line must follow the header after a single "\n", so a "\r\n" end or anything between
    // the two lines leaves that section unfound. The regex is static so it is compiled once.
    static const std::regex section(
        R"re(\[hooks\.state\."@CODEX_HOME@/hooks\.json:([a-z_]+:\d+:\d+)"\]\ntrusted_hash = "([^"]+)")re");
    std::map<std::string, std::string> hashes;
    for (std::sregex_iterator it(config.begin(), config.end(), section), end; it != end; ++it) {
        // A key seen twice keeps its last hash.
        hashes[(*it)[1]] = (*it)[2];
    }
    return hashes;
}

// Wraps entries as one group object {"hooks": [...]} with no matcher, the smallest group
// trustedHash takes.
json group(std::initializer_list<json> hooks) {
    json list = json::array();
    for (const json &hook : hooks) {
        list.push_back(hook);
    }
    return {{"hooks", list}};
}

// An entry with only a type and a command, no time-out or status message.
json entry(const std::string &command) {
    return {{"type", "command"}, {"command", command}};
}

} // namespace

// Codex 0.177's own hashes, recorded by its "/hooks" → "Trust all" over the hooks file beside them:
// Pelimor's eight entries as it writes them, and entries that try each rule of the normalisation
// (matchers kept and dropped, missing, zero and clamped time-outs, a status message, escapes,
// several groups and entries).
TEST(CodexHookTrust, HashesEveryEntryAsCodexDid) {
    // Both fixture pairs go through the same checks; SCOPED_TRACE names the pair in any failure.
    for (const std::string name : {"pelimor", "varied"}) {
        SCOPED_TRACE(name);
        const json file = json::parse(readFixture(name + "-hooks.json"));
        auto recorded = recordedHashes(readFixture(name + "-config.toml"));
        // Stops the pair at once when nothing was read, instead of failing once for every entry.
        ASSERT_FALSE(recorded.empty());
        for (const auto &[event, groups] : file.at("hooks").items()) {
            for (std::size_t g = 0; g < groups.size(); ++g) {
                for (std::size_t h = 0; h < groups[g].at("hooks").size(); ++h) {
                    // Built as the config records it: the event through
                    // AgentSetupGuide::snakeCase, then the group and entry indices counted from
                    // zero.
                    const std::string key =
                        AgentSetupGuide::snakeCase(event) + ":" + std::to_string(g) + ":" + std::to_string(h);
                    SCOPED_TRACE(key);
                    // Exactly one approval for each entry the file holds.
                    ASSERT_EQ(recorded.count(key), 1u);
                    const auto hash = CodexHookTrust::trustedHash(event, groups[g], h);
                    if (groups[g]["hooks"][h].contains("name")) {
                        // Codex passes over a member it does not know; one that Pelimor does not
                        // know might be part of the hash of another Codex, so it gives none.
                        EXPECT_EQ(hash, std::nullopt);
                    } else {
                        EXPECT_EQ(hash, recorded[key]);
                    }
                    // Erasing each matched key leaves only approvals with no entry behind them,
                    // which the check after the loops reports.
                    recorded.erase(key);
                }
            }
        }
        EXPECT_TRUE(recorded.empty()) << "approvals of entries the hooks file does not hold";
    }
}

TEST(CodexHookTrust, GivesNoHashWhereCodexWouldNotRunTheEntryOrItsHashIsNotKnown) {
    const json plain = entry("tool codex");
    // The plain entry under Stop does hash, so each case below differs from a hashed entry by a
    // single change, and only that change can explain the missing hash.
    ASSERT_NE(CodexHookTrust::trustedHash("Stop", group({plain}), 0), std::nullopt);
    struct Case {
        const char *name;
        std::string event;
        json group;
        std::size_t hook;
    };
    // Each case steps outside what trustedHash handles in one way: an event it has no rules for,
    // an index past the group's entries, a type other than "command", a blank command, a time-out
    // that is not a non-negative whole number, an unknown member, or a matcher it would have to
    // interpret or cannot read.
    const Case cases[] = {
        {"an event whose rules were not checked", "PreCompact", group({plain}), 0},
        {"an event Codex does not have", "Notification", group({plain}), 0},
        {"no entry at that place", "Stop", group({plain}), 1},
        {"a group without entries", "Stop", json::object(), 0},
        {"a prompt entry", "Stop", group({{{"type", "prompt"}, {"command", "x"}}}), 0},
        {"an entry without a type", "Stop", group({{{"command", "x"}}}), 0},
        {"a command of blanks", "Stop", group({entry(" \t")}), 0},
        {"a time-out that is text", "Stop",
         group({{{"type", "command"}, {"command", "x"}, {"timeout", "3"}}}), 0},
        {"a negative time-out", "Stop", group({{{"type", "command"}, {"command", "x"}, {"timeout", -3}}}), 0},
        {"a fractional time-out", "Stop", group({{{"type", "command"}, {"command", "x"}, {"timeout", 3.5}}}),
         0},
        {"an unknown member in the entry", "Stop",
         group({{{"type", "command"}, {"command", "x"}, {"visibilityHint", "hidden"}}}), 0},
        {"an unknown member in the group", "Stop", {{"hooks", json::array({plain})}, {"label", "x"}}, 0},
        {"a matcher that is a regular expression",
         "PreToolUse",
         {{"matcher", "^Bash$"}, {"hooks", json::array({plain})}},
         0},
        {"a matcher that is not text", "Stop", {{"matcher", 1}, {"hooks", json::array({plain})}}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodexHookTrust::trustedHash(c.event, c.group, c.hook), std::nullopt);
    }
    // A time-out is a count however the value holds it.
    const auto withTimeout = [](const json &timeout) {
        // Builds a Stop entry whose only variable is the JSON value held for "timeout".
        return CodexHookTrust::trustedHash(
            "Stop", group({{{"type", "command"}, {"command", "x"}, {"timeout", timeout}}}), 0);
    };
    EXPECT_NE(withTimeout(std::uint64_t{3}), std::nullopt);
    // nlohmann::json keeps signed and unsigned integers as distinct value types; the hash must
    // come out the same for both holding 3.
    EXPECT_EQ(withTimeout(std::int64_t{3}), withTimeout(std::uint64_t{3}));
    // An event that matches nothing drops the matcher before anything looks at it.
    EXPECT_EQ(
        CodexHookTrust::trustedHash("Stop", {{"matcher", "^Bash$"}, {"hooks", json::array({plain})}}, 0),
        CodexHookTrust::trustedHash("Stop", group({plain}), 0));
}

// readHooksFile judges the whole text at once; only whether it yields a value is checked here, not
// what that value holds.
TEST(CodexHookTrust, ReadsTheHooksFileOnlyWhereCodexCan) {
    const std::string good = R"({"type": "command", "command": "tool codex"})";
    const auto file = [](const std::string &table) { return R"({"hooks": {)" + table + "}}"; };
    struct Case {
        const char *name;
        std::string text;
        bool readable;
    };
    // The readable cases hold only what is passed over: nulls, prompt and agent entries, unknown
    // events and unknown group members. Each unreadable case breaks the format somewhere in the
    // table, even under an event with no hash rules, or breaks strictly read JSON: a byte-order
    // mark, a repeated key, an unpaired surrogate escape, nesting 100 arrays deep, or text cut
    // short.
    const Case cases[] = {
        {"our entries", file(R"("Stop": [{"hooks": [)" + good + "]}]"), true},
        {"no hooks table", R"({"other": 1})", true},
        {"nulls where Codex takes nothing",
         file(
             R"("PreToolUse": [{"matcher": null, "hooks": [{"type": "command", "command": "x", "timeout": null,
              "statusMessage": null}]}])"),
         true},
        {"prompt and agent entries", file(R"("Stop": [{"hooks": [{"type": "prompt"}, {"type": "agent"}]}])"),
         true},
        {"an event Codex does not know, whatever it holds",
         file(
             R"("Notification": [{"hooks": [{"type": "command", "command": "x", "timeout": "5"}]}], "_note": "x")"),
         true},
        {"another tool's members Codex passes over",
         file(R"("Stop": [{"hooks": [)" + good + R"(], "x": [1]}])"), true},
        // One entry Codex cannot read anywhere in the table loses every hook of the file.
        {"a time-out that is text",
         file(R"("PreCompact": [{"hooks": [{"type": "command", "command": "x", "timeout": "5"}]}])"), false},
        {"an unknown type", file(R"("SubagentStop": [{"hooks": [{"type": "weird", "command": "x"}]}])"),
         false},
        {"a command that is not text", file(R"("Stop": [{"hooks": [{"type": "command", "command": 1}]}])"),
         false},
        {"async that is not a Boolean",
         file(R"("Stop": [{"hooks": [{"type": "command", "command": "x", "async": "yes"}]}])"), false},
        {"a matcher that is not text", file(R"("Stop": [{"matcher": 1, "hooks": []}])"), false},
        {"an event list that is not a list", file(R"("Stop": {"hooks": []})"), false},
        {"a hooks table that is not an object", R"({"hooks": []})", false},
        {"a byte-order mark", "\xEF\xBB\xBF" + file(""), false},
        {"a key twice", file(R"("Stop": [], "Stop": [])"), false},
        {"an unpaired surrogate", file(R"("Stop": [{"hooks": [{"type": "command", "command": "\ud800"}]}])"),
         false},
        {"nested past what Codex reads", R"({"x": )" + std::string(100, '[') + std::string(100, ']') + "}",
         false},
        {"not JSON", "{", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing has_value catches readHooksFile accepting too much and accepting too little
        // alike.
        EXPECT_EQ(CodexHookTrust::readHooksFile(c.text).has_value(), c.readable);
    }
}
