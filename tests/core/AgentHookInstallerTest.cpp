/*
 * Exercises AgentHookInstaller on real files under the fixture's temporary home. Install must
 * append Pelimor's entry after the user's entries in every configured event list, back up the file
 * it replaced and keep the user's text as written; uninstall must give the file back. Each test
 * builds installers with the per-agent factories or laterRun, writes a settings file, runs install
 * and uninstall, and checks the text, the parsed value, isInstalled, isCurrent and ourPositions.
 * Files the installer must not take are refused with an InstallerError whose kind and message are
 * checked, and they stay as they were. The std::function members beforeReplace, beforeSwap,
 * afterBackup, waitForWriter and clock let a test play another writer, or move time, at a chosen
 * step; leases must be off whenever this thread writes the file itself.
 */
#include "PelimorCore/AgentHookInstaller.h"
#include "tests/core/AgentHookInstallerTesting.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace pelimor;
using namespace pelimor::testing::installer;

namespace {

// Permission bits of `path`, including setuid, setgid and sticky. They come from stat, which
// follows a symlink to its target; if stat fails, the zeroed struct gives 0.
mode_t modeOf(const fs::path &path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

class AgentHookInstallerTest : public InstallerHome {};

// One agent's round-trip case: a file under fixtures, the place it goes under home, and the
// agent's factory taking the tool path and that full file path.
struct AgentCase {
    const char *fixture;
    const char *file;
    std::function<AgentHookInstaller(const std::string &, const fs::path &)> make;
};

// One case per agent, in the order all() returns them. Droid's factory is given the file's folder,
// because droid() picks its own file there; the round trip then asserts that the picked file is
// this one.
std::vector<AgentCase> agentCases() {
    return {
        {"claude-settings.json", ".claude/settings.json",
         [](auto &tool, auto &file) { return AgentHookInstaller::claude(tool, file); }},
        {"codex-hooks.json", ".codex/hooks.json",
         [](auto &tool, auto &file) { return AgentHookInstaller::codex(tool, file); }},
        {"gemini-settings.json", ".gemini/settings.json",
         [](auto &tool, auto &file) { return AgentHookInstaller::gemini(tool, file); }},
        {"cursor-hooks.json", ".cursor/hooks.json",
         [](auto &tool, auto &file) { return AgentHookInstaller::cursor(tool, file); }},
        {"copilot-pelimor.json", ".copilot/hooks/pelimor.json",
         [](auto &tool, auto &file) { return AgentHookInstaller::copilot(tool, file); }},
        {"qwen-settings.json", ".qwen/settings.json",
         [](auto &tool, auto &file) { return AgentHookInstaller::qwen(tool, file); }},
        {"droid-hooks.json", ".factory/hooks.json",
         [](auto &tool, auto &file) { return AgentHookInstaller::droid(tool, file.parent_path()); }},
        {"antigravity-hooks.json", ".gemini/config/hooks.json",
         [](auto &tool, auto &file) { return AgentHookInstaller::antigravity(tool, file); }},
    };
}

/// The event table of `top` as the installer's layout places it.
json tableOf(const AgentHookInstaller &installer, const json &top) {
    // A topLevel file is itself the table. A named layout keeps the table under layout.member, and
    // grouped and flat layouts keep it under "hooks". An absent member reads as an empty object.
    switch (installer.layout.kind) {
    case AgentHookInstaller::Layout::Kind::topLevel:
        return top;
    case AgentHookInstaller::Layout::Kind::named:
        return top.value(installer.layout.member, json::object());
    default:
        return top.value("hooks", json::object());
    }
}

} // namespace

TEST_F(AgentHookInstallerTest, EveryAgentsFileRoundTripsAroundOtherToolsHooks) {
    // Each fixture already holds another tool's hooks, so hasOtherHooks is true and isInstalled is
    // false before the first install.
    for (const auto &agentCase : agentCases()) {
        SCOPED_TRACE(agentCase.fixture);
        const fs::path file = home / agentCase.file;
        write(file, contents(fixtures / agentCase.fixture));
        const json original = parsed(file);
        const auto installer = agentCase.make(toolPath, file);
        ASSERT_EQ(installer.configURL, file);
        EXPECT_FALSE(installer.isInstalled());
        EXPECT_TRUE(installer.hasOtherHooks());

        installer.install();
        const std::string first = contents(file);
        const json installed = json::parse(first);
        // The first install backs up the file it replaced, which is the fixture's content.
        EXPECT_EQ(parsed(installer.backupURL()), original);
        const json table = tableOf(installer, installed);
        const json before = tableOf(installer, original);
        for (const auto &event : installer.events) {
            SCOPED_TRACE(event);
            const json &list = table.at(event);
            // Events the layout groups get Pelimor's entry wrapped as {"hooks": [entry]}; other
            // events get the plain entry.
            const json ours = groupsEvent(installer, event)
                                  ? json{{"hooks", json::array({installer.entry(event)})}}
                                  : installer.entry(event);
            // Everything that was there stays first, in its order; Pelimor's entry follows.
            ASSERT_FALSE(list.empty());
            EXPECT_EQ(list.back(), ours);
            // Everything before the last element must equal the user's list, or [] when the event
            // had none, so install only appends.
            EXPECT_EQ(json(list.begin(), list.end() - 1), before.value(event, json::array()));
        }
        EXPECT_TRUE(installer.isInstalled());
        EXPECT_TRUE(installer.isCurrent());
        EXPECT_FALSE(installer.otherCopyIsLive());
        // One position per configured event: none doubled and none missing.
        EXPECT_EQ(installer.ourPositions().size(), installer.events.size());

        // A second install on a current file leaves its bytes unchanged. The backup now holds that
        // installed text, which is the file as this second install found it.
        installer.install();
        EXPECT_EQ(contents(file), first);
        EXPECT_EQ(contents(installer.backupURL()), first);
        EXPECT_TRUE(installer.isCurrent());

        installer.uninstall();
        // Compared by value here, not by bytes.
        EXPECT_EQ(parsed(file), original);
        EXPECT_FALSE(installer.isInstalled());
        EXPECT_TRUE(installer.hasOtherHooks());
    }
}

TEST_F(AgentHookInstallerTest, InstallingIntoAMissingFileCreatesOnlyTheTableWithoutABackup) {
    // A missing file is created holding only what install adds: cursor's flat layout gets
    // "version": 1 plus the table. With nothing to save, no backup is made.
    const auto cursor = AgentHookInstaller::cursor(toolPath, home / "new/.cursor/hooks.json");
    cursor.install();
    const json top = parsed(cursor.configURL);
    EXPECT_EQ(top.size(), 2u);
    EXPECT_EQ(top.at("version"), 1);
    EXPECT_EQ(top.at("hooks").size(), cursor.events.size());
    EXPECT_FALSE(fs::exists(cursor.backupURL()));

    const auto claude = AgentHookInstaller::claude(toolPath, home / ".claude/settings.json");
    // A zero-byte file is taken as an empty object, so only the "hooks" member appears in it.
    write(claude.configURL, "");
    claude.install();
    EXPECT_EQ(parsed(claude.configURL).size(), 1u);
    EXPECT_TRUE(claude.isCurrent());
}

TEST_F(AgentHookInstallerTest, WrittenEntriesHaveTheAgentsShape) {
    const auto claude = AgentHookInstaller::claude(toolPath, home / "claude.json");
    claude.install();
    // Claude's entry sits in a group. It runs the quoted tool behind a test that exits 0 when the
    // tool is not executable, passes the agent's name, and runs in the background with a 5 second
    // timeout.
    EXPECT_EQ(
        parsed(claude.configURL)["hooks"]["Stop"][0],
        json::parse(
            R"({"hooks": [{"async": true, "command": "[ -x '/opt/Pelimor/bin/pelimor-hook' ] || exit 0; exec '/opt/Pelimor/bin/pelimor-hook' claude",
                                         "timeout": 5, "type": "command"}]})"));

    // SessionEnd is background for Claude too, unlike Codex below.
    EXPECT_EQ(parsed(claude.configURL)["hooks"]["SessionEnd"][0]["hooks"][0]["async"], true);

    // Codex delivers SessionEnd and, in `codex exec`, Stop only in the foreground: those entries go
    // without "async".
    const auto codex = AgentHookInstaller::codex(toolPath, home / "codex.json");
    codex.install();
    const json codexHooks = parsed(codex.configURL)["hooks"];
    // Codex's foreground entries use a 3 second timeout and carry no "async" member at all, rather
    // than "async": false.
    EXPECT_EQ(
        codexHooks["SessionEnd"][0],
        json::parse(
            R"({"hooks": [{"command": "[ -x '/opt/Pelimor/bin/pelimor-hook' ] || exit 0; exec '/opt/Pelimor/bin/pelimor-hook' codex",
                                         "timeout": 3, "type": "command"}]})"));
    EXPECT_EQ(
        codexHooks["Stop"][0],
        json::parse(
            R"({"hooks": [{"command": "[ -x '/opt/Pelimor/bin/pelimor-hook' ] || exit 0; exec '/opt/Pelimor/bin/pelimor-hook' codex",
                                         "timeout": 3, "type": "command"}]})"));
    EXPECT_EQ(codexHooks["PostToolUse"][0]["hooks"][0]["async"], true);
    EXPECT_TRUE(codex.isCurrent());

    const auto copilot = AgentHookInstaller::copilot(toolPath, home / "copilot.json");
    copilot.install();
    const json copilotEntry = parsed(copilot.configURL)["hooks"]["agentStop"][0];
    // Copilot takes a plain entry keyed "bash" with "timeoutSec", and its command names the event
    // after the agent. isOurs still recognises the entry through "bash".
    EXPECT_EQ(
        copilotEntry,
        json::parse(
            R"({"bash": "[ -x '/opt/Pelimor/bin/pelimor-hook' ] || exit 0; exec '/opt/Pelimor/bin/pelimor-hook' copilot agentStop",
                                            "timeoutSec": 5, "type": "command"})"));
    EXPECT_TRUE(AgentHookInstaller::isOurs(copilotEntry));
    EXPECT_TRUE(copilot.isCurrent());

    const auto antigravity = AgentHookInstaller::antigravity(toolPath, home / "antigravity.json");
    antigravity.install();
    // Antigravity keeps its table under the member "pelimor". PreToolUse is grouped, SessionStart
    // is plain, and the command names the event.
    const json table = parsed(antigravity.configURL)["pelimor"];
    EXPECT_TRUE(table["PreToolUse"][0].contains("hooks"));
    EXPECT_EQ(
        table["SessionStart"][0],
        json::parse(
            R"({"command": "[ -x '/opt/Pelimor/bin/pelimor-hook' ] || exit 0; exec '/opt/Pelimor/bin/pelimor-hook' antigravity SessionStart",
                              "timeout": 5, "type": "command"})"));
    EXPECT_TRUE(antigravity.isCurrent());
}

TEST_F(AgentHookInstallerTest, OutputIsIndentedKeepsTheUsersOrderAndWritesItsOwnSlashesPlainly) {
    const auto claude = AgentHookInstaller::claude(toolPath, home / "settings.json");
    write(claude.configURL, R"({"z": "Grüße/世界", "a": {"y": 1, "b": 2}})");
    claude.install();
    const std::string text = contents(claude.configURL);
    EXPECT_NE(text.find("\"z\": \"Grüße/世界\""), std::string::npos);
    EXPECT_NE(
        text.find(
            "[ -x '/opt/Pelimor/bin/pelimor-hook' ] || exit 0; exec '/opt/Pelimor/bin/pelimor-hook' claude"),
        std::string::npos);
    // The user's members keep their order and their line; the new table comes after them, on that
    // line, as the file is written on one line.
    EXPECT_EQ(text.rfind(
                  R"({"z": "Grüße/世界", "a": {"y": 1, "b": 2}, "hooks": {"SessionStart": [{"hooks": [{)", 0),
              0u)
        << text;
    // The whole result stays on one line, and the added member uses the file's ": " and ", "
    // spacing; in the compact files of the number loop below, the added text has no blanks either.
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    // Laid out on lines, the new table comes on lines of its own, indented.
    write(claude.configURL, "{\n  \"z\": 1\n}\n");
    claude.install();
    EXPECT_EQ(
        contents(claude.configURL)
            .rfind("{\n  \"z\": 1,\n  \"hooks\": {\n    \"SessionStart\": [\n      {\n        \"hooks\": [\n",
                   0),
        0u)
        << contents(claude.configURL);
}

// A user diffing their settings after a connect sees Pelimor's entries and nothing else: keys stay in
// their order, and numbers, strings and keys keep the text they were written with.
TEST_F(AgentHookInstallerTest, ARewriteKeepsTheUsersKeyOrderAndTextsAsWritten) {
    const fs::path file = home / ".claude/settings.json";
    // The fixture is in the installer's own layout and holds numbers, escapes and keys in forms
    // that a parse and dump would change.
    const std::string original = contents(fixtures / "claude-settings-as-written.json");
    write(file, original);
    const auto claude = AgentHookInstaller::claude(toolPath, file);
    claude.install();
    const std::string installed = contents(file);
    EXPECT_TRUE(claude.isCurrent());
    EXPECT_EQ(contents(claude.backupURL()), original);
    // Each text is searched from where the previous one was found, so the loop checks the order as
    // well as the presence.
    std::size_t previous = 0;
    for (const char *written :
         {"\"zeta\": 1.10", "\"alpha\"", "1e2", "\"b\": -0.0", R"("a": "\u00e9t\u00e9 \/ \ud83d\ude00")",
          R"("caf\u00e9": 1E+2)", "\"none\": {}", "\"seed\": 123456789012345678901234567890", "\"hooks\"",
          "\"Stop\"", "\"matcher\": \"\"", "\"timeout\": 1.50",
          R"("command": "notify-send \u0022done\u0022")", "\"Custom\": []", "\"SessionStart\"",
          "\"model\": \"opus\""}) {
        SCOPED_TRACE(written);
        const std::size_t at = installed.find(written, previous);
        ASSERT_NE(at, std::string::npos) << installed;
        previous = at;
    }
    // Written in the installer's own layout, the file comes back byte for byte.
    claude.uninstall();
    // Byte for byte, because the fixture is laid out as the installer writes files.
    EXPECT_EQ(contents(file), original);

    // Each form of number, alone, as written.
    for (const std::string number :
         {"1.10", "1e2", "-0.0", "1E+2", "0.1e-5", "123456789012345678901234567890", "-9223372036854775809",
          "18446744073709551616", "1.00000000000000000001", "1.7976931348623157e308"}) {
        SCOPED_TRACE(number);
        // Compact, with the number both as a member value and inside a list; the table must follow
        // with no blanks, as the file has none. The forms include integers past the 64-bit ranges,
        // a fraction past a double's precision and 1.7976931348623157e308.
        const std::string compact = "{\"n\":" + number + ",\"m\":[" + number + "]}";
        write(file, compact);
        claude.install();
        EXPECT_EQ(contents(file).rfind("{\"n\":" + number + ",\"m\":[" + number +
                                           "],\"hooks\":{\"SessionStart\":[{\"hooks\":[{",
                                       0),
                  0u)
            << contents(file);
        EXPECT_TRUE(claude.isCurrent());
        claude.uninstall();
        // Uninstall restores the compact text exactly, so no number was rendered anew.
        EXPECT_EQ(contents(file), compact);
    }
}

// A user who keeps their settings in their own layout (objects on one line, four spaces, tabs, lists on
// one line, Windows line ends) sees only Pelimor's hooks come and go: Pelimor's entry goes after theirs,
// every line of theirs stays whole, with its own line end, and uninstall gives the file back byte for
// byte.
TEST_F(AgentHookInstallerTest, TheUsersOwnLayoutIsKeptThroughInstallAndUninstall) {
    // Members at column 0, objects and lists on one line, and a final newline: a layout the
    // installer would not produce itself.
    const std::string fourLines =
        "{\n\"model\": \"opus\",\n"
        "\"permissions\": {\"allow\": [\"Bash(ls)\", \"Read\"], \"deny\": [\"Bash(rm -rf /)\"]},\n"
        "\"env\": {\"ANTHROPIC_API_KEY\": \"sk-test\"}\n}\n";
    // laterRun(home).front() is Claude's installer for home. A second such installer uninstalls,
    // so whatever uninstall needs must come from the files, not from this object.
    auto claude = laterRun(home).front();
    write(claude.configURL, fourLines);
    claude.install();
    const std::string installed = contents(claude.configURL);
    // fourLines without its last three characters "\n}\n" ends at the user's last value. Install
    // puts a comma there, then a newline and "hooks" at column 0, with its contents two spaces
    // deeper.
    EXPECT_EQ(installed.rfind(
                  fourLines.substr(0, fourLines.size() - 3) + ",\n\"hooks\": {\n  \"SessionStart\": [\n", 0),
              0u)
        << installed;
    EXPECT_TRUE(claude.isCurrent());
    laterRun(home).front().uninstall();
    EXPECT_EQ(contents(claude.configURL), fourLines);

    // Every agent's file with another tool's hooks, in layouts of the user's own.
    const auto windows = [](const std::string &text) {
        std::string crlf;
        for (const char c : text) {
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        return crlf;
    };
    // The first line ends in LF, the next in CR LF, and so on by turns.
    const auto mixed = [](const std::string &text) {
        std::string both;
        bool windowsEnd = false;
        for (const char c : text) {
            both += c == '\n' ? std::string(windowsEnd ? "\r\n" : "\n") : std::string(1, c);
            windowsEnd = c == '\n' ? !windowsEnd : windowsEnd;
        }
        return both;
    };
    const struct {
        const char *name;
        std::function<std::string(const ordered &)> layOut;
        /// How the list holding the user's entry and Pelimor's reads on its one line, if it has one.
        std::function<std::string(const ordered &theirs, const json &ours)> listLine;
    } layouts[] = {
        {"one line", [](const ordered &top) { return top.dump(); },
         [](const ordered &theirs, const json &ours) {
             // On one line with no blanks, the list reads as the compact dump would write it, with
             // Pelimor's entry after the user's.
             return "[" + theirs.dump() + "," + ours.dump() + "]";
         }},
        {"four spaces", [](const ordered &top) { return top.dump(4) + "\n"; }, {}},
        {"tabs", [](const ordered &top) { return top.dump(1, '\t') + "\n"; }, {}},
        {"lists on one line", [](const ordered &top) { return listsOnOneLine(top) + "\n"; },
         [](const ordered &theirs, const json &ours) {
             // Here the items are joined by ", ", so the installed line must use that spacing.
             return "[" + onOneLine(theirs) + ", " + onOneLine(ordered(ours)) + "]";
         }},
        {"Windows line ends", [&](const ordered &top) { return windows(top.dump(2) + "\n"); }, {}},
        {"lists on one line, Windows line ends",
         [&](const ordered &top) { return windows(listsOnOneLine(top) + "\n"); },
         [](const ordered &theirs, const json &ours) {
             return "[" + onOneLine(theirs) + ", " + onOneLine(ordered(ours)) + "]";
         }},
        {"mixed line ends", [&](const ordered &top) { return mixed(top.dump(2) + "\n"); }, {}},
        {"lists on one line, mixed line ends",
         [&](const ordered &top) { return mixed(listsOnOneLine(top) + "\n"); },
         [](const ordered &theirs, const json &ours) {
             return "[" + onOneLine(theirs) + ", " + onOneLine(ordered(ours)) + "]";
         }},
        {"blanks inside an empty list, mixed line ends",
         [&](const ordered &top) {
             std::string text = top.dump(2) + "\n";
             // Replaces the first "[]". The empty "Custom" list below makes sure one exists;
             // without it, find would give npos and replace would throw.
             return mixed(text.replace(text.find("[]"), 2, "[ \t ]"));
         },
         {}},
    };
    // Every layout is tried on all eight agents. Each agent uses its last configured event,
    // holding another tool's entry, beside an empty "Custom" list of the user's.
    for (const auto &layout : layouts) {
        for (std::size_t agent = 0; agent < 8; ++agent) {
            const fs::path folder = home / "agents";
            const AgentHookInstaller installer = freshAgent(folder, agent);
            SCOPED_TRACE(std::string(layout.name) + ", " + installer.describedFile());
            const std::string &event = installer.events.back();
            const ordered theirs = othersEntry(installer, event);
            ordered top =
                withTable(installer, {{event, ordered::array({theirs})}, {"Custom", ordered::array()}});
            // Flat files carry a "version"; install adds one only when there is none.
            if (installer.layout.kind == Kind::flat) {
                top["version"] = 1;
            }
            expectGivenBack(installer, folder, agent, layout.layOut(top), [&] {
                const json ours = groupsEvent(installer, event)
                                      ? json{{"hooks", json::array({installer.entry(event)})}}
                                      : installer.entry(event);
                // While installed, the event's list holds exactly the user's entry followed by
                // Pelimor's.
                EXPECT_EQ(tableOfFile(installer).value(event, json()), json::array({json(theirs), ours}));
                if (layout.listLine) {
                    // The user's list stays on its line, Pelimor's entry put in after theirs.
                    EXPECT_NE(contents(installer.configURL).find(layout.listLine(theirs, ours)),
                              std::string::npos)
                        << contents(installer.configURL);
                }
            });
        }
    }

    // An empty file, table or list with white space inside, which Pelimor's entries fill until the
    // uninstall that takes them out again.
    const struct {
        // Each text puts white space inside an empty file, table or list, in a different place and
        // with different line ends; all eight agents take each one.
        const char *name;
        std::function<std::string(const AgentHookInstaller &)> file;
    } empties[] = {
        {"file", [](const AgentHookInstaller &) { return std::string("{\n\n}\n"); }},
        {"file on one line", [](const AgentHookInstaller &) { return std::string("{  }"); }},
        {"table",
         [](const AgentHookInstaller &installer) {
             std::string text = laidOut(withTable(installer, ordered::object()));
             // The last "{}" in the text is the empty table, whose braces get a newline and four
             // spaces between them.
             return text.replace(text.rfind("{}"), 2, "{\n    }");
         }},
        {"table on one line",
         [](const AgentHookInstaller &installer) {
             std::string text = withTable(installer, ordered::object()).dump();
             return text.replace(text.rfind("{}"), 2, "{ }");
         }},
        {"list",
         [](const AgentHookInstaller &installer) {
             std::string text = laidOut(withTable(installer, {{installer.events.front(), ordered::array()}}));
             // The first event's empty list is opened over two lines, with a tab on the second.
             return text.replace(text.find("[]"), 2, "[\n\t]");
         }},
        {"list on one line with blanks inside",
         [](const AgentHookInstaller &installer) {
             std::string text = laidOut(withTable(installer, {{installer.events.back(), ordered::array()}}));
             return text.replace(text.find("[]"), 2, "[ \t ]");
         }},
        {"table on one line with blanks inside, Windows line ends",
         [&](const AgentHookInstaller &installer) {
             std::string text = laidOut(withTable(installer, ordered::object()));
             return windows(text.replace(text.rfind("{}"), 2, "{\t}"));
         }},
        {"list over lines of both kinds",
         [](const AgentHookInstaller &installer) {
             std::string text = laidOut(withTable(installer, {{installer.events.back(), ordered::array()}}));
             // CR LF line ends, with an empty line among them, inside a list of a file whose other
             // lines end in LF.
             return text.replace(text.find("[]"), 2, "[ \r\n\r\n  ]");
         }},
        {"the last line of the user's ends otherwise than the first",
         [](const AgentHookInstaller &) { return std::string("{\n  \"theme\": \"dark\"\r\n}\n"); }},
    };
    for (const auto &empty : empties) {
        for (std::size_t agent = 0; agent < 8; ++agent) {
            const fs::path folder = home / "agents";
            const AgentHookInstaller installer = freshAgent(folder, agent);
            SCOPED_TRACE(std::string(empty.name) + ", " + installer.describedFile());
            expectGivenBack(installer, folder, agent, empty.file(installer));
        }
    }
}

// Without a record of what install made, no list is shown to be Pelimor's: the emptied ones stay.
TEST_F(AgentHookInstallerTest, UninstallKeepsOtherInnerEntriesAndDropsGroupsItEmptied) {
    const auto claude = AgentHookInstaller::claude(toolPath, home / "settings.json");
    // An entry with another tool path: it is still Pelimor's, because the tool's name decides, but
    // it is not current.
    const std::string ours = R"({"type": "command", "command": "'/old/pelimor-hook' claude"})";
    const std::string other = R"({"type": "command", "command": "other"})";
    const json top =
        json::parse(R"({"hooks": {"Stop": [{"matcher": "x", "hooks": [)" + ours + "," + other +
                    R"(]}, {"hooks": [)" + ours + R"(]}], "Notification": [{"hooks": [)" + ours +
                    R"(]}], "Legacy": [)" + ours + R"(], "Empty": [], "Odd": [{"hooks": []}]}})");
    // Written straight to disk, so there is no record of an install.
    write(claude.configURL, top.dump());
    EXPECT_FALSE(claude.isCurrent());
    // Stop's first group keeps only "other". The second Stop group and Notification's only group
    // are emptied by the removal and dropped, which leaves Notification as []. The plain Legacy
    // entry goes, leaving []. "Empty" and the already empty group in "Odd" stay, since nothing was
    // taken out of them.
    claude.uninstall();
    EXPECT_EQ(
        parsed(claude.configURL),
        json::parse(
            R"({"hooks": {"Stop": [{"matcher": "x", "hooks": [{"type": "command", "command": "other"}]}],
                          "Notification": [], "Legacy": [], "Empty": [], "Odd": [{"hooks": []}]}})"));
}

TEST_F(AgentHookInstallerTest, InstallRemovesEntriesUnderEventsNoLongerConfigured) {
    // With events narrowed to Stop, a second install takes Pelimor's entries out of every other
    // event. The lists that the first install created go with them, so the table ends with one
    // member.
    auto claude = AgentHookInstaller::claude(toolPath, home / "settings.json");
    claude.install();
    claude.events = {"Stop"};
    claude.install();
    const json hooks = parsed(claude.configURL)["hooks"];
    EXPECT_EQ(hooks.size(), 1u);
    EXPECT_TRUE(claude.isCurrent());
}

TEST_F(AgentHookInstallerTest, IsCurrentTellsEveryKindOfOutdatedFile) {
    const fs::path file = home / "settings.json";
    const auto installer = AgentHookInstaller::claude(toolPath, file);
    struct Case {
        const char *name;
        std::function<void(json &hooks)> spoil;
    };
    // Each case spoils one detail of an installed file. The entry is still recognised, so
    // isInstalled holds, but isCurrent turns false, and one more install makes it current again.
    const Case cases[] = {
        {"another tool path",
         [](json &hooks) { hooks["Stop"][0]["hooks"][0]["command"] = "'/elsewhere/pelimor-hook' claude"; }},
        {"a missing event", [](json &hooks) { hooks.erase("SessionEnd"); }},
        {"a doubled entry", [](json &hooks) { hooks["Stop"].push_back(hooks["Stop"][0]); }},
        {"a plain entry in a grouped layout",
         [](json &hooks) { hooks["Stop"][0] = json(hooks["Stop"][0]["hooks"][0]); }},
        {"a command under another member",
         [](json &hooks) {
             // The command moved under "bash": isOurs accepts either key, but Claude's current
             // entry uses "command".
             auto &entry = hooks["Stop"][0]["hooks"][0];
             entry["bash"] = entry["command"];
             entry.erase("command");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh install into a missing file.
        fs::remove(file);
        installer.install();
        json top = parsed(file);
        c.spoil(top["hooks"]);
        write(file, top.dump());
        EXPECT_TRUE(installer.isInstalled());
        EXPECT_FALSE(installer.isCurrent());
        installer.install();
        EXPECT_TRUE(installer.isCurrent());
    }
}

// A Codex Stop entry carrying "async": true counts as installed but outdated, and reinstalling
// removes the member.
TEST_F(AgentHookInstallerTest, AnOlderBackgroundCodexStopEntryIsOutdatedAndRewritten) {
    const auto codex = AgentHookInstaller::codex(toolPath, home / ".codex/hooks.json");
    codex.install();
    json top = parsed(codex.configURL);
    top["hooks"]["Stop"][0]["hooks"][0]["async"] = true; // as an earlier version wrote it
    write(codex.configURL, top.dump());

    EXPECT_TRUE(codex.isInstalled());
    EXPECT_FALSE(codex.isCurrent());
    codex.install();
    EXPECT_TRUE(codex.isCurrent());
    EXPECT_FALSE(parsed(codex.configURL)["hooks"]["Stop"][0]["hooks"][0].contains("async"));

    // Background entries elsewhere stay current: the rule is only for foreground events.
    const auto claude = AgentHookInstaller::claude(toolPath, home / ".claude/settings.json");
    claude.install();
    EXPECT_TRUE(claude.isCurrent());
}

TEST_F(AgentHookInstallerTest, HostileFilesAreRefusedAndLeftAsTheyWere) {
    struct Case {
        const char *fixture;
        AgentHookInstaller::InstallerError::Kind kind;
        bool uninstallRefuses;
    };
    using Kind = AgentHookInstaller::InstallerError::Kind;
    // When a fixture is a valid object with a wrong shape inside, uninstall finds nothing of
    // Pelimor's and returns without writing. When the file is not an object or not valid JSON,
    // uninstall throws as well.
    const Case cases[] = {
        {"hostile-hooks-string.json", Kind::unexpectedShape, false},
        {"hostile-event-number.json", Kind::unexpectedShape, false},
        {"hostile-top-array.json", Kind::notAnObject, true},
        {"hostile-comments.json", Kind::invalidJSON, true},
        {"hostile-whitespace.json", Kind::invalidJSON, true},
        // Only one of two "hooks" would survive a rewrite, and with it only one side's hooks.
        {"hostile-duplicate-hooks.json", Kind::invalidJSON, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fixture);
        const fs::path file = home / "settings.json";
        const std::string original = contents(fixtures / c.fixture);
        write(file, original);
        const auto installer = AgentHookInstaller::claude(toolPath, file);
        // No backup exists beforehand, so its absence afterwards shows that the refused run made
        // none.
        fs::remove(installer.backupURL());
        try {
            installer.install();
            ADD_FAILURE() << "install accepted the file";
        } catch (const AgentHookInstaller::InstallerError &error) {
            EXPECT_EQ(error.kind, c.kind);
            // The message opens with the agent's name and the file's full path.
            EXPECT_EQ(std::string(error.what()).rfind("Claude Code's " + file.string() + " ", 0), 0u)
                << error.what();
        }
        EXPECT_EQ(contents(file), original);
        EXPECT_FALSE(fs::exists(installer.backupURL()));
        EXPECT_FALSE(installer.isInstalled());
        if (c.uninstallRefuses) {
            EXPECT_THROW(installer.uninstall(), AgentHookInstaller::InstallerError);
        } else {
            // Nothing of ours can be in there, so an uninstall has nothing to write.
            installer.uninstall();
        }
        EXPECT_EQ(contents(file), original);
        EXPECT_FALSE(fs::exists(installer.backupURL()));
    }
    // Nesting far beyond any settings file is refused before anything recurses through it; ordinary
    // depths still install.
    for (const int depth : {100, 100000}) {
        // The value of "model" is depth nested empty lists. 100 levels install normally; 100000
        // are refused by install and uninstall alike, and the file stays as written.
        SCOPED_TRACE(depth);
        const fs::path file = home / "deep.json";
        const std::string original =
            R"({"model": )" + std::string(depth, '[') + std::string(depth, ']') + "}";
        write(file, original);
        const auto installer = AgentHookInstaller::claude(toolPath, file);
        if (depth < 512) {
            installer.install();
            EXPECT_TRUE(installer.isCurrent());
            continue;
        }
        EXPECT_THROW(installer.install(), AgentHookInstaller::InstallerError);
        EXPECT_THROW(installer.uninstall(), AgentHookInstaller::InstallerError);
        EXPECT_FALSE(installer.isInstalled());
        EXPECT_EQ(contents(file), original);
    }
    write(home / "list.json", "[]");
    try {
        AgentHookInstaller::claude(toolPath, home / "list.json").install();
        ADD_FAILURE();
    } catch (const AgentHookInstaller::InstallerError &error) {
        // The whole sentence for a file that is not a JSON object.
        EXPECT_EQ(error.what(), "Claude Code's " + (home / "list.json").string() +
                                    " is not a JSON object, so Pelimor left it unchanged.");
    }
}

// The installer reads at most 64 MiB of a file. A file it can read but whose hooks would take it past
// that is refused as it stands, so that it is never left with hooks that no uninstall can read; a
// file already past it is said to be too large, not unreadable, by install, uninstall and load alike.
// (Here with a limit of 1 MiB, which the messages name as they name 64.)
TEST_F(AgentHookInstallerTest, AFileNearOrOverTheSizeLimitIsRefusedAsTooLarge) {
    using Kind = AgentHookInstaller::InstallerError::Kind;
    // 64u << 20 is 67,108,864 bytes, which is 64 MiB.
    EXPECT_EQ(laterRun(home).front().sizeLimit, 64u << 20);
    // A 1 MiB limit of 1,048,576 bytes keeps the files small; the messages say "1 MiB" from it.
    constexpr std::size_t limit = 1u << 20;
    // 16 bytes under the limit is readable, but Pelimor's hooks would take it over, so install
    // refuses and uninstall has nothing to write. Exactly the limit is still readable, so "larger"
    // means strictly over. One byte over is refused by install, uninstall and load.
    const struct {
        const char *name;
        std::size_t size;
        const char *words;
        bool uninstallRefuses;
    } cases[] = {
        {"16 bytes under the limit", limit - 16, " would be larger than 1 MiB with Pelimor's hooks", false},
        {"one byte over the limit", limit + 1, " is larger than 1 MiB", true},
        {"the limit itself, hooks in", limit, " would be larger than 1 MiB with Pelimor's hooks", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto claude = laterRun(home).front();
        claude.sizeLimit = limit;
        const std::string head = "{\"model\": \"opus\", \"padding\": \"";
        const std::string tail = "\"}\n";
        // The padding is sized so that head, padding and tail come to exactly c.size bytes, which
        // the assert then confirms.
        std::string original = head + std::string(c.size - head.size() - tail.size(), 'x') + tail;
        ASSERT_EQ(original.size(), c.size);
        write(claude.configURL, original);
        // "~" appears because laterRun's installer names its file from home.
        const std::string expected = "Claude Code's ~/.claude/settings.json" + std::string(c.words) +
                                     ", so Pelimor left it unchanged.";
        for (const bool installing : {true, false}) {
            if (!installing && !c.uninstallRefuses) {
                claude.uninstall(); // nothing of Pelimor's in it: nothing to write
                continue;
            }
            try {
                installing ? claude.install() : claude.uninstall();
                ADD_FAILURE() << "the file was taken";
            } catch (const AgentHookInstaller::InstallerError &error) {
                EXPECT_EQ(error.kind, Kind::tooLarge);
                EXPECT_EQ(error.what(), expected);
            }
        }
        if (c.uninstallRefuses) {
            // A file already over the limit is refused even by a plain load.
            try {
                (void)claude.load();
                ADD_FAILURE() << "the file was loaded";
            } catch (const AgentHookInstaller::InstallerError &error) {
                EXPECT_EQ(error.kind, Kind::tooLarge);
            }
        }
        // Compared with == inside EXPECT_TRUE, so a mismatch does not print a megabyte of text.
        EXPECT_TRUE(contents(claude.configURL) == original) << "the file changed";
        EXPECT_FALSE(fs::exists(claude.backupURL()));
        EXPECT_FALSE(fs::exists(claude.addedURL()));
        // Removes the folder so that the next case starts with no file, backup or record.
        fs::remove_all(home / ".claude");
    }
}

// Numbers and keys that a rewrite keeps as they were are no reason to refuse a file.
TEST_F(AgentHookInstallerTest, NumbersThatComeBackUnchangedAreAccepted) {
    const fs::path file = home / "settings.json";
    write(file, R"({"a": 0.1, "b": 1e5, "c": -0.0, "d": 18446744073709551615, "e": -9223372036854775808,)"
                R"( "f": 2.50, "g": 1.7976931348623157e308, "n": {"a": 1}, "m": [{"a": 1}, {"a": 2}]})");
    const auto installer = AgentHookInstaller::claude(toolPath, file);
    installer.install();
    EXPECT_TRUE(installer.isCurrent());
    const json top = parsed(file);
    EXPECT_EQ(top["a"], 0.1);
    EXPECT_EQ(top["b"], 1e5);
    EXPECT_EQ(top["d"], 18446744073709551615u);
    EXPECT_EQ(top["e"], INT64_MIN);
    EXPECT_EQ(top["g"], 1.7976931348623157e308);
}

// How another program saves a file: editors and agents alike either rewrite it in place or write a
// new file and rename it over the old one. The installers that meet these saves take no lease: this
// very thread plays the other program, and its open for writing would wait on its own lease.
struct SaveWay {
    const char *name;
    std::function<void(const fs::path &file, const std::string &text)> save;
};

std::vector<SaveWay> saveWays() {
    return {
        {"rewritten in place",
         [](const fs::path &file, const std::string &text) {
             // An ofstream with trunc empties and rewrites the same file, keeping its inode.
             std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
         }},
        {"replaced by a new file",
         [](const fs::path &file, const std::string &text) {
             // Writes a sibling file and renames it over the file, so the path then names a new
             // inode.
             const fs::path fresh = file.string() + ".new";
             write(fresh, text);
             fs::rename(fresh, file);
         }},
    };
}

TEST_F(AgentHookInstallerTest, AnotherProgramsSaveBetweenReadAndReplaceIsKept) {
    for (const SaveWay &way : saveWays()) {
        SCOPED_TRACE(way.name);
        const fs::path folder = home / way.name;

        // Connect: the agent writes its permissions while Pelimor adds its hooks.
        auto claude = AgentHookInstaller::claude(toolPath, folder / ".claude/settings.json");
        claude.leases = false;
        write(claude.configURL, R"({"model": "opus"})");
        const std::string agentsSave = R"x({"model": "opus", "permissions": {"allow": ["Bash(ls)"]}})x";
        int calls = 0;
        // beforeReplace receives the config file, and only its first call saves. The installer
        // then finds the file changed, reads the save and makes its change again; that is the
        // second call.
        claude.beforeReplace = [&](const fs::path &file) {
            EXPECT_EQ(file, claude.configURL);
            if (calls++ == 0) {
                way.save(file, agentsSave);
            }
        };
        claude.install();
        EXPECT_EQ(calls, 2) << "the change is made again on what the agent saved";
        EXPECT_EQ(parsed(claude.configURL)["permissions"], json::parse(agentsSave)["permissions"]);
        EXPECT_TRUE(claude.isCurrent());
        EXPECT_EQ(contents(claude.backupURL()), agentsSave) << "the backup is the file as it was replaced";

        // Disconnect: the user switches the model while Pelimor removes its hooks.
        calls = 0;
        // The user's model change lands between uninstall's read and its replace. Both this change
        // and the agent's earlier permissions must survive.
        claude.beforeReplace = [&](const fs::path &file) {
            if (calls++ == 0) {
                json top = parsed(file);
                top["model"] = "sonnet";
                way.save(file, top.dump());
            }
        };
        claude.uninstall();
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(parsed(claude.configURL)["model"], "sonnet");
        EXPECT_EQ(parsed(claude.configURL)["permissions"], json::parse(agentsSave)["permissions"]);
        EXPECT_FALSE(claude.isInstalled());

        // A file that would be deleted once empty stays when another tool's hook arrived meanwhile.
        auto droid = AgentHookInstaller::droid(toolPath, folder / ".factory");
        droid.leases = false;
        droid.install();
        const std::string othersHook = R"({"Stop": [{"hooks": [{"command": "notify-send done"}]}]})";
        calls = 0;
        // Droid's hooks.json holds only Pelimor's entries, so uninstall would delete it. Another
        // tool's hook saved at the last moment keeps the file, which then holds just that hook.
        droid.beforeReplace = [&](const fs::path &file) {
            if (calls++ == 0) {
                way.save(file, othersHook);
            }
        };
        droid.uninstall();
        EXPECT_EQ(parsed(droid.configURL), json::parse(othersHook));
    }
}

TEST_F(AgentHookInstallerTest, AFileThatKeepsChangingIsRefusedAndLeftAsItsWriterLeftIt) {
    using Kind = AgentHookInstaller::InstallerError::Kind;
    for (const SaveWay &way : saveWays()) {
        for (const bool installing : {true, false}) {
            SCOPED_TRACE(std::string(way.name) + (installing ? ", install" : ", uninstall"));
            // all(toolPath, home).front() is Claude's installer, whose message names
            // ~/.claude/settings.json.
            auto claude = AgentHookInstaller::all(toolPath, home).front();
            claude.leases = false;
            fs::remove_all(home / ".claude");
            // For uninstall, the file is installed first and its backup removed, so the check
            // below sees only what this run leaves.
            if (installing) {
                write(claude.configURL, R"({"n": 0})");
            } else {
                claude.install();
                fs::remove(claude.backupURL());
            }
            int saves = 0;
            // Every replace attempt meets a fresh save that bumps "n", so the file never holds
            // still and the installer must give up.
            claude.beforeReplace = [&](const fs::path &file) {
                json top = parsed(file);
                top["n"] = ++saves;
                way.save(file, top.dump());
            };
            const std::string lastSave = [&] {
                try {
                    installing ? claude.install() : claude.uninstall();
                    ADD_FAILURE() << "the file was replaced";
                } catch (const AgentHookInstaller::InstallerError &error) {
                    EXPECT_EQ(error.kind, Kind::changedMeanwhile);
                    EXPECT_STREQ(error.what(), "Claude Code's ~/.claude/settings.json kept changing while "
                                               "Pelimor was writing it, so Pelimor left it unchanged.");
                }
                return contents(claude.configURL);
            }();
            EXPECT_GT(saves, 1) << "tried again before refusing";
            // "n" equals the number of saves: the last writer's text stands, not a text of
            // Pelimor's.
            EXPECT_EQ(parsed(claude.configURL)["n"], saves);
            // A refused install leaves the file uninstalled, and a refused uninstall leaves it
            // installed.
            EXPECT_EQ(claude.isInstalled(), !installing);
            EXPECT_FALSE(fs::exists(claude.backupURL()));
            std::error_code ec;
            // Only the settings file and, after an install, its record may remain in the folder.
            for (const auto &entry : fs::directory_iterator(home / ".claude", ec)) {
                // The record of what the install before added stays with the file it speaks of.
                EXPECT_TRUE(entry.path() == claude.configURL || entry.path() == claude.addedURL())
                    << "nothing staged is left behind: " << entry.path();
            }
            EXPECT_EQ(fs::exists(claude.addedURL()), !installing);
        }
    }
}

// Claude Code, Gemini CLI and Qwen Code each keep a "settings.json": a message says whose it is and
// where, the home folder written as "~".
TEST_F(AgentHookInstallerTest, MessagesNameTheAgentAndItsFileFromTheHomeFolder) {
    // Three of these agents name their file "settings.json", so only the agent's name tells the
    // messages apart.
    const std::map<AgentKind, std::string> expected = {
        {AgentKind::claude, "Claude Code's ~/.claude/settings.json"},
        {AgentKind::gemini, "Gemini CLI's ~/.gemini/settings.json"},
        {AgentKind::qwen, "Qwen Code's ~/.qwen/settings.json"},
        {AgentKind::antigravity, "Antigravity's ~/.gemini/config/hooks.json"},
    };
    for (const AgentHookInstaller &installer : AgentHookInstaller::all(toolPath, home)) {
        const auto found = expected.find(installer.agent);
        if (found == expected.end()) {
            continue;
        }
        SCOPED_TRACE(found->second);
        // A list is valid JSON but not an object.
        write(installer.configURL, "[1]");
        try {
            installer.install();
            ADD_FAILURE() << "install accepted a list";
        } catch (const AgentHookInstaller::InstallerError &error) {
            EXPECT_EQ(error.what(), found->second + " is not a JSON object, so Pelimor left it unchanged.");
        }
        // A trailing comma is invalid JSON, and uninstall refuses it the same way.
        write(installer.configURL, "{\"hooks\": 1,}");
        try {
            installer.uninstall();
            ADD_FAILURE() << "uninstall accepted a trailing comma";
        } catch (const AgentHookInstaller::InstallerError &error) {
            EXPECT_EQ(error.what(), found->second + " is not valid JSON, so Pelimor left it unchanged.");
        }
    }

    // Only a whole leading home folder becomes "~": not one that is merely a prefix of a folder's name.
    auto claude = AgentHookInstaller::claude(toolPath, home / "alice/.claude/settings.json");
    // home/al is a prefix of home/alice as a string but not a whole folder, so the path is shown
    // in full. home/alice/ with its trailing slash still counts as the home folder.
    claude.homeFolder = home / "al";
    EXPECT_EQ(claude.describedFile(), "Claude Code's " + claude.configURL.string());
    claude.homeFolder = home / "alice/";
    EXPECT_EQ(claude.describedFile(), "Claude Code's ~/.claude/settings.json");
}

TEST_F(AgentHookInstallerTest, ASymlinkedPrivateFileKeepsItsLinkAndMode) {
    const fs::path target = home / "dotfiles/claude-settings.json";
    write(target, R"({"model": "opus"})");
    // The target is private, mode 0600.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path link = home / ".claude/settings.json";
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);

    const auto installer = AgentHookInstaller::claude(toolPath, link);
    // Install writes through the link. The link stays a link, the target keeps 0600 and its
    // content, and the backup gets the same 0600 mode.
    installer.install();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(parsed(target)["model"], "opus");
    EXPECT_TRUE(installer.isCurrent());
    EXPECT_EQ(modeOf(installer.backupURL()), 0600u);
    EXPECT_EQ(parsed(installer.backupURL()), json::parse(R"({"model": "opus"})"));
}

TEST_F(AgentHookInstallerTest, AQuotedPathWithAQuoteAndASpaceRunsThatVeryTool) {
    const fs::path folder = home / "it's a folder";
    const fs::path tool = folder / "pelimor-hook";
    const fs::path output = home / "ran.txt";
    // A script that writes $0 and each argument, each followed by '|', into ran.txt.
    write(tool, "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" > '" + output.string() + "'\n");
    fs::permissions(tool, fs::perms::owner_all);

    const auto installer = AgentHookInstaller::copilot(tool.string(), home / "pelimor.json");
    installer.install();
    const std::string command = parsed(installer.configURL)["hooks"]["agentStop"][0]["bash"];
    // Inside single quotes, a quote is written as '\'' : close the quotes, an escaped quote, then
    // reopen.
    const std::string quoted = "'" + home.string() + "/it'\\''s a folder/pelimor-hook'";
    EXPECT_EQ(command, "[ -x " + quoted + " ] || exit 0; exec " + quoted + " copilot agentStop");
    // Running the command through the shell shows that the quoting names that very tool and passes
    // "copilot" and "agentStop".
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(contents(output), tool.string() + "|copilot|agentStop|");

    // hookToolPath decodes the quoted path back to the tool's own path.
    EXPECT_EQ(AgentHookInstaller::hookToolPath(command), tool.string());
    EXPECT_TRUE(installer.isCurrent());
    EXPECT_FALSE(installer.otherCopyIsLive());
    // Seen from another copy of the application, the entry points to a live tool.
    auto other = installer;
    other.hookCommandPath = "/Applications/Other/pelimor-hook";
    EXPECT_TRUE(other.otherCopyIsLive());
    EXPECT_FALSE(other.isCurrent());
    fs::remove(tool);
    EXPECT_FALSE(other.otherCopyIsLive());
}

/// Every command of ours in `value`, wherever it sits in the file.
void collectOurCommands(const json &value, std::vector<std::string> &commands) {
    // An object that isOurs accepts contributes its "bash" text when it has one, else its
    // "command". Every array and object is walked into, so entries inside groups are found too.
    if (value.is_object() && AgentHookInstaller::isOurs(value)) {
        commands.push_back(value.contains("bash") ? value["bash"] : value["command"]);
    }
    if (value.is_structured()) {
        for (const auto &item : value) {
            collectOurCommands(item, commands);
        }
    }
}

/// Runs `command` as the agents' hook runners do, through the shell: its exit status and everything
/// it wrote to standard output and standard error.
std::pair<int, std::string> runHook(const fs::path &folder, const std::string &command) {
    // The command goes into a script file so its own quotes reach the shell untouched. Standard
    // input is /dev/null, and standard error joins standard output.
    const fs::path script = folder / "hook-command.sh";
    write(script, command + "\n");
    const std::string line = "/bin/sh '" + script.string() + "' </dev/null 2>&1";
    FILE *pipe = ::popen(line.c_str(), "r");
    std::string output;
    char buffer[256];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    const int status = pipe != nullptr ? ::pclose(pipe) : -1;
    // The status is -1 when popen failed or the shell did not exit normally.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST_F(AgentHookInstallerTest, HooksOfARemovedToolAreSilentNoOpsThatStayOurs) {
    const fs::path tool = home / "usr/libexec/pelimor/pelimor-hook";
    fs::create_directories(tool.parent_path());
    // PELIMOR_HOOK_TOOL is copied under home so the entries name a real tool, which is then
    // deleted.
    fs::copy_file(PELIMOR_HOOK_TOOL, tool);
    const auto installers = AgentHookInstaller::all(tool.string(), home);
    for (const auto &installer : installers) {
        installer.install();
    }
    fs::remove(tool);

    for (const auto &installer : installers) {
        SCOPED_TRACE(installer.configURL.string());
        std::vector<std::string> commands;
        collectOurCommands(installer.load(), commands);
        ASSERT_EQ(commands.size(), installer.events.size());
        for (const std::string &command : commands) {
            SCOPED_TRACE(command);
            // With the tool gone, each command of Pelimor's exits 0 and prints nothing, because of
            // its [ -x ] guard.
            EXPECT_EQ(runHook(home, command), (std::pair<int, std::string>{0, ""}));
        }
        EXPECT_TRUE(installer.isInstalled());
        EXPECT_FALSE(installer.otherCopyIsLive());
        installer.uninstall();
        EXPECT_FALSE(installer.isInstalled());
        // Uninstall takes out every mention of the tool.
        EXPECT_EQ(contents(installer.configURL).find("pelimor-hook"), std::string::npos);
    }
}

TEST_F(AgentHookInstallerTest, EntriesWrittenBeforeTheGuardAreRepairedAndRemoved) {
    // As an earlier version wrote them: the bare quoted tool, beside another tool's hook.
    const fs::path file = home / ".claude/settings.json";
    // A bare quoted tool with no guard, beside another tool's hook: it counts as installed but not
    // current.
    write(file, R"({"hooks": {"Stop": [{"hooks": [{"command": "'/usr/libexec/pelimor/pelimor-hook' claude",
        "type": "command"}, {"command": "notify-send done", "type": "command"}]}]}})");
    const auto claude = AgentHookInstaller::claude(toolPath, file);
    EXPECT_TRUE(claude.isInstalled());
    EXPECT_FALSE(claude.isCurrent());

    // Install replaces it with the guarded command, one per event, and the bare text is gone.
    claude.install();
    EXPECT_TRUE(claude.isCurrent());
    std::vector<std::string> commands;
    collectOurCommands(claude.load(), commands);
    EXPECT_EQ(commands.size(), claude.events.size());
    EXPECT_EQ(contents(file).find("'/usr/libexec/pelimor/pelimor-hook' claude"), std::string::npos);

    // Whichever copy removes them, the entries are told apart by the tool they run, not by its path.
    auto old = claude;
    // An installer whose own path is the bare entry's path still removes the guarded entry,
    // leaving only the other tool's hook.
    old.hookCommandPath = "/usr/libexec/pelimor/pelimor-hook";
    old.uninstall();
    EXPECT_FALSE(claude.isInstalled());
    EXPECT_EQ(parsed(file)["hooks"]["Stop"][0]["hooks"][0]["command"], "notify-send done");
}

TEST_F(AgentHookInstallerTest, AToolPathWithAControlCharacterIsRefused) {
    // A newline followed by a second command, and an escape byte.
    for (const std::string &path :
         std::vector<std::string>{"/opt/pelimor-hook\n; rm -rf ~", "/opt/pelimor\x1b-hook"}) {
        const auto installer = AgentHookInstaller::claude(path, home / "settings.json");
        try {
            installer.install();
            ADD_FAILURE();
        } catch (const AgentHookInstaller::InstallerError &error) {
            EXPECT_EQ(error.kind, AgentHookInstaller::InstallerError::Kind::unsafeToolPath);
        }
        // Refused before anything is written: the settings file is never created.
        EXPECT_FALSE(fs::exists(installer.configURL));
    }
}

TEST_F(AgentHookInstallerTest, HookToolPathIsTheCommandsProgramWhenItIsNamedPelimorHook) {
    // A path comes back only when the command starts with a program named exactly pelimor-hook:
    // plain, in single quotes with '\'' escapes, in quoted and unquoted pieces joined together, or
    // with a backslash before a character. The same is true behind a guard that tests that same
    // path and is followed by exec. A leading env, double quotes, a trailing "; rm", a different
    // guard path or a longer name give none.
    const struct {
        const char *command;
        std::optional<std::string> path;
    } cases[] = {
        {"'/a/b/pelimor-hook' claude", "/a/b/pelimor-hook"},
        // Behind the guard that makes a removed tool a no-op: only when it tests the very program.
        {"[ -x '/a/b/pelimor-hook' ] || exit 0; exec '/a/b/pelimor-hook' claude", "/a/b/pelimor-hook"},
        {"[ -x '/a/it'\\''s/pelimor-hook' ] || exit 0; exec '/a/it'\\''s/pelimor-hook' qwen",
         "/a/it's/pelimor-hook"},
        {"[ -x '/a/pelimor-hook' ] || exit 0; exec '/b/pelimor-hook' claude", std::nullopt},
        {"[ -x '/a/pelimor-hook' ] || exit 0; exec rm -rf ~", std::nullopt},
        {"[ -x '/a/pelimor-hook' ] && '/a/pelimor-hook' claude", std::nullopt},
        {"[ -x '/a/pelimor-hook", std::nullopt},
        {"'/a/it'\\''s/pelimor-hook' claude", "/a/it's/pelimor-hook"},
        {"  '/a b/'pelimor-hook copilot agentStop", "/a b/pelimor-hook"},
        {"/usr/bin/pelimor\\-hook claude", "/usr/bin/pelimor-hook"},
        {"pelimor-hook", "pelimor-hook"},
        // Commands of the user's own that only mention the tool.
        {"logger 'pelimor-hook test done'", std::nullopt},
        {"env X=1 '/a b/pelimor-hook' codex", std::nullopt},
        {"echo pelimor-hook >> /tmp/log", std::nullopt},
        {"/opt/pelimor-hook-notify done", std::nullopt},
        {"'/opt/pelimor-hook/run' claude", std::nullopt},
        {"'/opt/pelimor-hook'; rm -f x", std::nullopt},
        {"\"/opt/pelimor-hook\" claude", std::nullopt},
        {"''", std::nullopt},
        {"", std::nullopt},
        {"'/unterminated/pelimor-hook", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(AgentHookInstaller::hookToolPath(c.command), c.path);
    }
}

TEST_F(AgentHookInstallerTest, EntriesAreOursByCommandOrBashWhateverTheCommandKey) {
    // Either "command" or "bash" may carry Pelimor's command, and a non-string "command" does not
    // stop "bash" from counting. "powershell" is not looked at, and neither a group nor a bare
    // string is ever Pelimor's itself.
    const struct {
        const char *entry;
        bool ours;
    } cases[] = {
        {R"({"command": "'/x/pelimor-hook' claude"})", true},
        {R"({"bash": "/x/pelimor-hook copilot"})", true},
        {R"({"command": "other", "bash": "pelimor-hook"})", true},
        {R"({"command": 5, "bash": "pelimor-hook"})", true},
        {R"({"command": "other"})", false},
        {R"({"command": "logger 'pelimor-hook test done'"})", false},
        {R"({"command": "other", "bash": "echo pelimor-hook"})", false},
        {R"({"powershell": "pelimor-hook"})", false},
        {R"({"hooks": [{"command": "pelimor-hook"}]})", false},
        {R"("pelimor-hook")", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(AgentHookInstaller::isOurs(json::parse(c.entry)), c.ours);
    }
}

TEST_F(AgentHookInstallerTest, UsersHooksThatOnlyMentionTheToolStayTheirs) {
    // Compact on purpose: any rewrite would show as reformatting.
    const std::string original =
        R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"logger 'pelimor-hook test done'"}]}],)"
        R"("SessionEnd":[{"hooks":[{"type":"command","command":"/opt/pelimor-hook-notify"}]}]}})";
    // Both commands only mention the tool: one inside logger's argument, one as a longer program
    // name. Neither is Pelimor's.
    const auto claude = AgentHookInstaller::claude(toolPath, home / "settings.json");
    write(claude.configURL, original);
    EXPECT_FALSE(claude.isInstalled());
    EXPECT_TRUE(claude.hasOtherHooks());
    EXPECT_TRUE(claude.ourPositions().empty());

    // With nothing of Pelimor's in the file, uninstall writes nothing: the compact text is
    // untouched and no backup appears.
    claude.uninstall();
    EXPECT_EQ(contents(claude.configURL), original);
    EXPECT_FALSE(fs::exists(claude.backupURL()));

    claude.install();
    const json hooks = parsed(claude.configURL)["hooks"];
    // Stop holds the user's group first and Pelimor's second.
    ASSERT_EQ(hooks.at("Stop").size(), 2u);
    EXPECT_EQ(hooks.at("Stop").at(0).at("hooks").at(0).at("command"), "logger 'pelimor-hook test done'");
    // One entry of ours per event, so the file counts as current and is not rewritten at every start.
    EXPECT_TRUE(claude.isCurrent());
    EXPECT_EQ(claude.ourPositions().size(), claude.events.size());

    claude.uninstall();
    EXPECT_EQ(parsed(claude.configURL), json::parse(original));
}

TEST_F(AgentHookInstallerTest, ReadOnlyAndHardLinkedFilesAreRefusedUntouched) {
    using Kind = AgentHookInstaller::InstallerError::Kind;
    struct Case {
        const char *name;
        std::function<void(const fs::path &file)> restrict;
        Kind kind;
    };
    // A read-only file, a symlink to a read-only target, and a file with a second hard link; each
    // is refused with its own kind.
    const Case cases[] = {
        {"read-only", [](const fs::path &file) { fs::permissions(file, fs::perms::owner_read); },
         Kind::readOnly},
        {"read-only behind a symlink",
         [](const fs::path &file) {
             const fs::path target = file.parent_path() / "target.json";
             fs::rename(file, target);
             fs::permissions(target, fs::perms::owner_read | fs::perms::group_read);
             fs::create_symlink(target, file);
         },
         Kind::readOnly},
        {"hard-linked", [](const fs::path &file) { fs::create_hard_link(file, file.parent_path() / "twin"); },
         Kind::hardLinked},
    };
    struct Operation {
        const char *name;
        std::function<AgentHookInstaller(const fs::path &folder)> make;
        // A pointer to a const member function, so install and uninstall run through one loop.
        void (AgentHookInstaller::*run)() const;
    };
    const Operation operations[] = {
        {"install",
         [](const fs::path &folder) {
             return AgentHookInstaller::claude(toolPath, folder / "settings.json");
         },
         &AgentHookInstaller::install},
        {"uninstall",
         [](const fs::path &folder) {
             return AgentHookInstaller::claude(toolPath, folder / "settings.json");
         },
         &AgentHookInstaller::uninstall},
        // Emptied, Factory Droid's hooks.json would be deleted rather than rewritten.
        {"uninstall deleting the file",
         [](const fs::path &folder) { return AgentHookInstaller::droid(toolPath, folder); },
         &AgentHookInstaller::uninstall},
    };
    for (const auto &c : cases) {
        for (const auto &operation : operations) {
            SCOPED_TRACE(std::string(c.name) + ", " + operation.name);
            const fs::path folder = home / c.name / operation.name;
            const auto installer = operation.make(folder);
            installer.install();
            // Install first, then remove the backup, so that only a backup made by the refused run
            // could show.
            fs::remove(installer.backupURL());
            c.restrict(installer.configURL);
            const std::string before = contents(installer.configURL);
            // Runs the operation through the member pointer; reaching the next line means the file
            // was taken.
            try {
                (installer.*operation.run)();
                ADD_FAILURE() << "the file was replaced";
            } catch (const AgentHookInstaller::InstallerError &error) {
                EXPECT_EQ(error.kind, c.kind);
                EXPECT_EQ(std::string(error.what()).rfind(installer.describedFile() + " ", 0), 0u)
                    << error.what();
            }
            EXPECT_EQ(contents(installer.configURL), before);
            EXPECT_FALSE(fs::exists(installer.backupURL()));
            // The link count is unchanged: 2 for the hard-linked file, 1 otherwise.
            EXPECT_EQ(fs::hard_link_count(installer.configURL), c.kind == Kind::hardLinked ? 2u : 1u);
        }
    }
    try {
        const auto claude = AgentHookInstaller::claude(toolPath, home / "read-only/settings.json");
        claude.install();
        fs::permissions(claude.configURL, fs::perms::owner_read);
        claude.install();
        ADD_FAILURE();
    } catch (const AgentHookInstaller::InstallerError &error) {
        // The full sentence for a read-only file, with the path shown in full.
        EXPECT_EQ(error.what(), "Claude Code's " + (home / "read-only/settings.json").string() +
                                    " is read-only, so Pelimor left it unchanged.");
    }
}

TEST_F(AgentHookInstallerTest, PositionsFollowTheConfiguredEventsAndTheItemIndices) {
    auto claude = AgentHookInstaller::claude(toolPath, home / "settings.json");
    // Only two events, so positions are listed for Stop and then PreToolUse.
    claude.events = {"Stop", "PreToolUse"};
    write(claude.configURL, R"({"hooks": {"Stop": [{"hooks": [{"command": "other"}]}],
        "PreToolUse": [{"hooks": [{"command": "other"}, {"command": "'/x/pelimor-hook' claude"}]}]}})");
    using P = AgentHookInstaller::Position;
    // A position is the event, the group's index in the list and the hook's index in the group.
    // Here Pelimor's entry is the second hook in the user's group.
    EXPECT_EQ(claude.ourPositions(), (std::vector<P>{{"PreToolUse", 0, 1}}));
    // After install, both events end in a group of Pelimor's at index 1. The entry inside the
    // user's PreToolUse group has been taken out, because only one position per event remains.
    claude.install();
    // Pelimor's entry comes after the user's, who keep their places.
    EXPECT_EQ(claude.ourPositions(), (std::vector<P>{{"Stop", 1, 0}, {"PreToolUse", 1, 0}}));
    auto cursor = AgentHookInstaller::cursor(toolPath, home / "cursor.json");
    write(cursor.configURL,
          R"({"hooks": {"stop": [{"command": "a"}, {"command": "'/x/pelimor-hook' cursor"}]}})");
    // In a flat list, the group index is the entry's own index and the hook index is 0.
    EXPECT_EQ(cursor.ourPositions(), (std::vector<P>{{"stop", 1, 0}}));

    // Codex keys its approval of each hook by file, event, group and hook: the positions must name
    // Pelimor's entries wherever they stand, and the user's keep theirs, so their approvals hold.
    const auto codex = AgentHookInstaller::codex(toolPath, home / "codex.json");
    // Stop has two groups of the user's and PreToolUse one, so Pelimor's groups are expected at
    // indices 2 and 1. SessionStart begins with an entry of Pelimor's.
    const json users = json::parse(R"({"hooks": {
        "Stop": [{"matcher": "", "hooks": [{"type": "command", "command": "a"}]},
                 {"hooks": [{"type": "command", "command": "b"}, {"type": "command", "command": "c"}]}],
        "PreToolUse": [{"matcher": "Bash", "hooks": [{"type": "command", "command": "d"}]}],
        "SessionStart": [{"hooks": [{"type": "command", "command": "'/x/pelimor-hook' codex"}]},
                         {"hooks": [{"type": "command", "command": "e"}]}]}})");
    write(codex.configURL, users.dump());
    codex.install();
    const json table = parsed(codex.configURL)["hooks"];
    const auto positions = codex.ourPositions();
    EXPECT_EQ(positions.size(), codex.events.size());
    for (const P &position : positions) {
        SCOPED_TRACE(position.event);
        EXPECT_EQ(table[position.event][position.group]["hooks"][position.hook], codex.entry(position.event));
        const json theirs = users["hooks"].value(position.event, json::array());
        for (std::size_t group = 0; group < theirs.size(); ++group) {
            // A group whose first hook is not Pelimor's belongs to the user and must keep its
            // index after install.
            if (!AgentHookInstaller::isOurs(theirs[group]["hooks"][0])) {
                EXPECT_EQ(table[position.event][group], theirs[group]) << "the user's keep their places";
            }
        }
    }
    EXPECT_NE(std::find(positions.begin(), positions.end(), P{"Stop", 2, 0}), positions.end());
    EXPECT_NE(std::find(positions.begin(), positions.end(), P{"PreToolUse", 1, 0}), positions.end());
    // An entry already there, as an earlier version put it first, is renewed where it stands.
    EXPECT_NE(std::find(positions.begin(), positions.end(), P{"SessionStart", 0, 0}), positions.end());
}

TEST_F(AgentHookInstallerTest, FlatLayoutAddsAVersionOnlyWhenThereIsNone) {
    const auto cursor = AgentHookInstaller::cursor(toolPath, home / "hooks.json");
    // {"hooks": {}} gets "version": 1, while a file with "version": 2 keeps 2.
    write(cursor.configURL, R"({"hooks": {}})");
    cursor.install();
    EXPECT_EQ(parsed(cursor.configURL)["version"], 1);
    write(cursor.configURL, R"({"version": 2})");
    cursor.install();
    EXPECT_EQ(parsed(cursor.configURL)["version"], 2);
}

TEST_F(AgentHookInstallerTest, AllListsTheEightAgentsInOrder) {
    const auto all = AgentHookInstaller::all(toolPath);
    const std::vector<AgentKind> expected = {AgentKind::claude, AgentKind::codex,      AgentKind::gemini,
                                             AgentKind::cursor, AgentKind::copilot,    AgentKind::qwen,
                                             AgentKind::droid,  AgentKind::antigravity};
    ASSERT_EQ(all.size(), expected.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(rawValue(expected[i]));
        EXPECT_EQ(all[i].agent, expected[i]);
        EXPECT_TRUE(all[i].configURL.is_absolute());
        // Copilot and Antigravity pass the event, so their command ends in "Stop"; the others end
        // in the agent's raw name.
        const std::string command = all[i].command("Stop");
        const bool namesEvent = expected[i] == AgentKind::copilot || expected[i] == AgentKind::antigravity;
        const std::string ending = namesEvent ? " Stop" : " " + std::string(rawValue(expected[i]));
        EXPECT_EQ(command.substr(command.size() - ending.size()), ending);
    }
}

TEST_F(AgentHookInstallerTest, AllForAHomeFolderKeepsEveryFileAndPresenceFolderInIt) {
    // Droid's choice of file reads its folder: a settings.json with another tool's hook keeps it there.
    write(home / ".factory/settings.json", R"({"hooks":{"Stop":[{"hooks":[{"command":"say done"}]}]}})");
    const auto all = AgentHookInstaller::all(toolPath, home);
    const std::vector<std::pair<fs::path, fs::path>> expected = {
        {".claude/settings.json", ".claude"},        {".codex/hooks.json", ".codex"},
        {".gemini/settings.json", ".gemini"},        {".cursor/hooks.json", ".cursor"},
        {".copilot/hooks/pelimor.json", ".copilot"}, {".qwen/settings.json", ".qwen"},
        {".factory/settings.json", ".factory"},      {".gemini/config/hooks.json", ".gemini"},
    };
    ASSERT_EQ(all.size(), expected.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(rawValue(all[i].agent));
        EXPECT_EQ(all[i].configURL, home / expected[i].first);
        // Where detectURL is unset, the test falls back to the config file's folder. Copilot's and
        // Antigravity's expected folders lie above their files' own folders.
        EXPECT_EQ(all[i].detectURL.value_or(all[i].configURL.parent_path()), home / expected[i].second);
    }
}

TEST_F(AgentHookInstallerTest, DroidChoosesItsFileFromTheFolder) {
    const fs::path folder = home / ".factory";
    auto droid = AgentHookInstaller::droid(toolPath, folder);
    // With no hooks in settings.json, Droid uses hooks.json as a top-level table and names
    // settings.json as its legacy file.
    EXPECT_EQ(droid.configURL, folder / "hooks.json");
    EXPECT_EQ(droid.layout, AgentHookInstaller::Layout::topLevel());
    EXPECT_EQ(droid.legacyConfigURL, folder / "settings.json");

    write(folder / "settings.json",
          R"({"model": "x", "hooks": {"Stop": [{"hooks": [{"command": "other"}]}]}})");
    droid = AgentHookInstaller::droid(toolPath, folder);
    // Another tool's hooks in settings.json keep Droid there, in the grouped layout, and legacy()
    // is then false.
    EXPECT_EQ(droid.configURL, folder / "settings.json");
    EXPECT_EQ(droid.layout, AgentHookInstaller::Layout::grouped());
    EXPECT_FALSE(droid.legacy());

    // Only our own entries in settings.json: they move to hooks.json.
    const auto inSettings = droid;
    write(folder / "settings.json", R"({"model": "x"})");
    // inSettings still targets settings.json, which now holds only "model", so its install puts
    // Pelimor's entries there.
    inSettings.install();
    // A new droid() now picks hooks.json. It finds Pelimor's entries in the legacy file, so it
    // counts as installed but not current. Its install moves them and leaves settings.json as it
    // was.
    droid = AgentHookInstaller::droid(toolPath, folder);
    EXPECT_EQ(droid.configURL, folder / "hooks.json");
    EXPECT_TRUE(droid.isInstalled());
    EXPECT_FALSE(droid.isCurrent());
    droid.install();
    EXPECT_TRUE(droid.isCurrent());
    EXPECT_EQ(parsed(folder / "settings.json"), json::parse(R"({"model": "x"})"));

    // Left with nothing but our entries, hooks.json goes away; a linked one is emptied instead, so
    // that the link's target does not keep the entries.
    droid.uninstall();
    EXPECT_FALSE(fs::exists(folder / "hooks.json"));
    EXPECT_FALSE(droid.isInstalled());

    droid.install();
    fs::rename(folder / "hooks.json", home / "linked-hooks.json");
    fs::create_symlink(home / "linked-hooks.json", folder / "hooks.json");
    // Through the link, uninstall empties the target to {} and keeps the link itself.
    droid.uninstall();
    EXPECT_TRUE(fs::is_symlink(folder / "hooks.json"));
    EXPECT_EQ(parsed(home / "linked-hooks.json"), json::object());
}

TEST_F(AgentHookInstallerTest, UninstallStopsAtAFailingLegacyFile) {
    const fs::path folder = home / ".factory";
    const auto droid = AgentHookInstaller::droid(toolPath, folder);
    droid.install();
    const std::string installed = contents(droid.configURL);
    write(folder / "settings.json",
          R"({"hooks": {"Stop": [{"hooks": [{"command": "'/x/pelimor-hook' droid"}]}]}})");
    // A folder in the backup copy's place makes the legacy file's save fail, whatever our rights.
    fs::create_directories(folder / "settings.json.pelimor-backup/keep");
    // The legacy file holds an entry of Pelimor's, so uninstall has to rewrite it. Its failed save
    // makes uninstall throw, and hooks.json keeps its installed text.
    EXPECT_ANY_THROW(droid.uninstall());
    EXPECT_EQ(contents(droid.configURL), installed);
}

TEST_F(AgentHookInstallerTest, PresenceFollowsTheAgentsFolderAndMarkers) {
    const auto gemini = AgentHookInstaller::gemini(toolPath, home / ".gemini/settings.json");
    auto antigravity = AgentHookInstaller::antigravity(toolPath, home / ".gemini/config/hooks.json");
    antigravity.detectURL = home / ".gemini";
    auto copilot = AgentHookInstaller::copilot(toolPath, home / ".copilot/hooks/pelimor.json");
    copilot.detectURL = home / ".copilot";
    const auto cursor = AgentHookInstaller::cursor(toolPath, home / ".cursor/hooks.json");

    // An empty home shows neither agent.
    EXPECT_FALSE(gemini.agentDetected(home));
    EXPECT_FALSE(cursor.agentDetected(home));
    // An antigravity folder under .gemini shows Antigravity but not Gemini CLI; the
    // oauth_creds.json file shows Gemini.
    fs::create_directories(home / ".gemini/antigravity");
    EXPECT_FALSE(gemini.agentDetected(home));
    EXPECT_TRUE(antigravity.agentDetected(home));
    write(home / ".gemini/oauth_creds.json", "{}");
    EXPECT_TRUE(gemini.agentDetected(home));

    // The .copilot folder alone is not enough, but an executable ~/.local/bin/copilot is.
    fs::create_directories(home / ".copilot");
    EXPECT_FALSE(copilot.agentDetected(home));
    write(home / ".local/bin/copilot", "#!/bin/sh\n");
    fs::permissions(home / ".local/bin/copilot", fs::perms::owner_all);
    EXPECT_TRUE(copilot.agentDetected(home));

    fs::create_directories(home / ".cursor");
    // For Cursor, its folder alone is enough.
    EXPECT_TRUE(cursor.agentDetected(home));
}

// MARK: - Saves made while the installer works

namespace {

const std::string agentsSave = R"x({"model": "opus", "permissions": {"allow": ["Bash(ls)"]}})x";

/// A program saving the file in place, as Node's fs.writeFileSync does: the file is opened with
/// truncation, and its new text is written some time later.
class InPlaceSave {
public:
    explicit InPlaceSave(fs::path file) : file_(std::move(file)) {}
    // The destructor finishes the save, so an early return still joins the thread and closes the
    // descriptor.
    ~InPlaceSave() { finish(); }

    /// Truncates the file, on this thread; only for an installer that takes no lease, whose file this
    /// thread may open for writing without waiting on itself.
    void truncate() { fd_ = ::open(file_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC); }

    /// Truncates the file from another thread, which (while the installer holds its lease) waits in
    /// the kernel until the lease is given up; returns once the kernel has told the holder.
    void truncateWhileLeased() {
        struct stat st {};
        ::stat(file_.c_str(), &st);
        // The other thread's open with O_TRUNC blocks in the kernel while a lease is held. fd_ is
        // atomic because this thread reads it after that thread sets it.
        thread_ = std::thread([this] { fd_ = ::open(file_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC); });
        // In /proc/locks the inode number follows a colon and comes before a blank, so this form
        // matches only this inode.
        const std::string inode = ":" + std::to_string(st.st_ino) + " ";
        // Polls up to a million times, yielding between looks, until the kernel marks the lease on
        // this inode as breaking.
        for (int look = 0; look < 1000000 && !leaseBreaking(inode); ++look) {
            std::this_thread::yield();
        }
        ASSERT_TRUE(leaseBreaking(inode)) << "the installer held no lease on the file";
    }

    /// Writes the save's text and closes the file.
    void finish() {
        // Joins the opening thread first, which returns only once the lease is given up, then
        // writes agentsSave through the truncated descriptor. Any later call does nothing, since
        // fd_ is then -1.
        if (thread_.joinable()) {
            thread_.join();
        }
        if (fd_ >= 0) {
            EXPECT_EQ(::write(fd_, agentsSave.data(), agentsSave.size()),
                      static_cast<ssize_t>(agentsSave.size()));
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    // True while /proc/locks lists a lease in its breaking state for this inode.
    static bool leaseBreaking(const std::string &inode) {
        std::ifstream locks("/proc/locks");
        std::string line;
        while (std::getline(locks, line)) {
            if (line.find("LEASE  BREAKING") != std::string::npos && line.find(inode) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    fs::path file_;
    std::atomic<int> fd_ = -1;
    std::thread thread_;
};

// Saves agentsSave by writing a sibling file and renaming it over the file.
void saveByRename(const fs::path &file) {
    const fs::path fresh = file.string() + ".new";
    write(fresh, agentsSave);
    fs::rename(fresh, file);
}

/// The installer holds Pelimor's entries and everything of the agent's save.
void expectSaveKept(const AgentHookInstaller &installer) {
    // The agent's permissions survive, and Pelimor's entries are current.
    const json top = parsed(installer.configURL);
    EXPECT_EQ(top.value("permissions", json()), json::parse(agentsSave)["permissions"]) << top.dump();
    EXPECT_TRUE(installer.isCurrent());
}

} // namespace

// The agent had opened its file with truncation and not yet written when Pelimor looked: the empty
// file is not taken as the agent's settings, and the save lands in the file Pelimor leaves.
TEST_F(AgentHookInstallerTest, AnInPlaceSaveUnderwayWhenTheFileIsReadIsKept) {
    for (const bool leases : {true, false}) {
        SCOPED_TRACE(leases ? "with a lease" : "without a lease");
        auto claude = AgentHookInstaller::claude(toolPath, home / (leases ? "a" : "b") / "settings.json");
        // With a lease and without one alike, the emptied file must not be taken as the settings.
        claude.leases = leases;
        write(claude.configURL, R"({"model": "opus"})");
        InPlaceSave save(claude.configURL);
        // Truncated and left empty, so the save is underway when install reads the file.
        save.truncate();
        int waits = 0;
        // The installer waits for a writer on the empty file, and that wait is where the save
        // completes here.
        claude.waitForWriter = [&] {
            ++waits;
            save.finish();
        };
        claude.install();
        save.finish();
        EXPECT_GT(waits, 0);
        expectSaveKept(claude);
        EXPECT_EQ(contents(claude.backupURL()), agentsSave) << "the backup is never the emptied file";
    }
}

// The save lands after Pelimor's last look, right before its file takes the place of the agent's.
TEST_F(AgentHookInstallerTest, ASaveJustBeforeTheSwapIsKept) {
    struct Case {
        const char *name;
        bool leases;
        bool inPlace;
    };
    for (const Case &c :
         {Case{"by rename, with a lease", true, false}, Case{"by rename, without", false, false},
          Case{"in place, with a lease", true, true}, Case{"in place, without", false, true}}) {
        SCOPED_TRACE(c.name);
        auto claude = AgentHookInstaller::claude(toolPath, home / c.name / "settings.json");
        claude.leases = c.leases;
        write(claude.configURL, R"({"model": "opus"})");
        InPlaceSave save(claude.configURL);
        int swaps = 0;
        // Only the first swap meets a save: by rename, or in place through the other thread when a
        // lease is held, else on this thread.
        claude.beforeSwap = [&](const fs::path &file) {
            if (swaps++ > 0) {
                return;
            }
            if (!c.inPlace) {
                saveByRename(file);
            } else if (c.leases) {
                save.truncateWhileLeased();
            } else {
                save.truncate();
            }
        };
        claude.waitForWriter = [&] { save.finish(); };
        claude.install();
        save.finish();
        EXPECT_EQ(swaps, 2) << "the first swap is undone and the change made again";
        expectSaveKept(claude);
        std::error_code ec;
        // No entry whose name begins with a dot may remain in the folder.
        for (const auto &entry : fs::directory_iterator(claude.configURL.parent_path(), ec)) {
            EXPECT_NE(entry.path().filename().string()[0], '.') << "nothing is left aside";
        }
    }
}

// After the backup copy is placed the file is looked at once more, so a save made meanwhile is never
// replaced, not even for a moment, by a file made from what was read before it.
TEST_F(AgentHookInstallerTest, AfterPlacingTheBackupTheFileIsLookedAtAgain) {
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "by rename");
        auto claude = AgentHookInstaller::claude(toolPath, home / (inPlace ? "a" : "b") / "settings.json");
        claude.leases = false; // so that this thread can truncate the file
        write(claude.configURL, R"({"model": "opus"})");
        InPlaceSave save(claude.configURL);
        int backups = 0;
        // The save comes right after the backup is placed. The installer looks again and starts
        // over before any swap, which gives two backups and one swap.
        claude.afterBackup = [&](const fs::path &file) {
            if (backups++ == 0) {
                inPlace ? save.truncate() : saveByRename(file);
            }
        };
        claude.waitForWriter = [&] { save.finish(); };
        int swaps = 0;
        claude.beforeSwap = [&](const fs::path &) { ++swaps; };
        claude.install();
        save.finish();
        EXPECT_EQ(backups, 2);
        EXPECT_EQ(swaps, 1);
        expectSaveKept(claude);
        EXPECT_EQ(contents(claude.backupURL()), agentsSave);
    }
}

// A zero-byte file may be one that is being saved: it is looked at again before it counts as empty,
// and it never replaces the backup of the file it was a moment ago.
TEST_F(AgentHookInstallerTest, AnEmptyFileIsLookedAtAgainAndNeverBecomesTheBackup) {
    auto claude = AgentHookInstaller::claude(toolPath, home / "settings.json");
    claude.leases = false; // this thread writes the file while the installer works
    write(claude.configURL, R"({"model": "opus"})");
    claude.install();
    // The installed file, emptied to zero bytes.
    write(claude.configURL, "");
    int waits = 0;
    // The installer waits at least once before taking a zero-byte file as empty. The backup keeps
    // the earlier text rather than the empty file.
    claude.waitForWriter = [&] { ++waits; };
    claude.install();
    EXPECT_GT(waits, 0);
    EXPECT_TRUE(claude.isCurrent());
    EXPECT_EQ(contents(claude.backupURL()), R"({"model": "opus"})");

    // Shorter than a moment ago: taken only once it holds still.
    write(claude.configURL, R"({"model": "opus", "theme": "dark"})");
    waits = 0;
    int replaces = 0;
    // The first replace meets "{}", which is shorter than the file that was read. The installer
    // waits, and during that wait the writer puts in agentsSave.
    claude.beforeReplace = [&](const fs::path &file) {
        if (replaces++ == 0) {
            write(file, "{}"); // the writer's first bytes
        }
    };
    claude.waitForWriter = [&] {
        if (waits++ == 0) {
            write(claude.configURL, agentsSave); // and the rest
        }
    };
    claude.install();
    EXPECT_GT(waits, 0);
    expectSaveKept(claude);
}

// MARK: - What uninstall takes back

// Whatever the user's file held before, laid out as the installer writes files, install and then an
// uninstall (by a later run) give it back byte for byte; with no file before, none after.
TEST_F(AgentHookInstallerTest, UninstallGivesBackTheUsersFileByteForByte) {
    struct Case {
        const char *name;
        std::function<std::optional<std::string>(const AgentHookInstaller &)> original;
    };
    // No file, only settings, an empty table, empty lists, another tool's hooks, or a version of
    // the user's, each laid out as the installer writes.
    const Case cases[] = {
        {"no file", [](const auto &) { return std::nullopt; }},
        {"only the user's settings",
         [](const auto &) {
             return laidOut({{"model", "opus"}});
         }},
        {"an empty table of the user's",
         [](const auto &installer) { return laidOut(withTable(installer, ordered::object())); }},
        {"the user's empty lists",
         [](const auto &installer) {
             return laidOut(withTable(
                 installer, {{installer.events[1], ordered::array()}, {"Custom", ordered::array()}}));
         }},
        {"another tool's hooks",
         [](const auto &installer) {
             const std::string &event = installer.events.back();
             return laidOut(withTable(installer, {{event, {othersEntry(installer, event)}}}, false));
         }},
        {"a version of the user's",
         [](const auto &installer) {
             ordered top = withTable(installer, ordered::object());
             top["version"] = 1;
             return laidOut(top);
         }},
    };
    for (const Case &c : cases) {
        for (std::size_t agent = 0; agent < 8; ++agent) {
            const fs::path folder = home / c.name;
            const AgentHookInstaller installer = laterRun(folder)[agent];
            SCOPED_TRACE(std::string(c.name) + ", " + installer.describedFile());
            const auto original = c.original(installer);
            if (original) {
                write(installer.configURL, *original);
            }
            installer.install();
            EXPECT_TRUE(installer.isCurrent());
            laterRun(folder)[agent].install(); // as every start re-installs outdated hooks
            // A third installer uninstalls. The record of what install added must be gone
            // afterwards.
            laterRun(folder)[agent].uninstall();
            if (original) {
                EXPECT_EQ(contents(installer.configURL), *original);
            } else {
                EXPECT_FALSE(fs::exists(installer.configURL)) << contents(installer.configURL);
            }
            EXPECT_FALSE(fs::exists(installer.addedURL()));
            fs::remove_all(folder);
        }
    }
}

// Hooks written by an earlier version, or by an install that added no list, come with no record of
// what install added: an emptied list looks just like one the user kept empty, so only Pelimor's
// entries go, and every list, table, "version" and file stays.
TEST_F(AgentHookInstallerTest, WithoutARecordOnlyPelimorsEntriesGo) {
    for (const AgentHookInstaller &installer : laterRun(home)) {
        SCOPED_TRACE(installer.describedFile());
        ordered table = {{"Custom", ordered::array()}};
        table[installer.events.back()] = ordered::array({othersEntry(installer, installer.events.back())});
        const ordered original = withTable(installer, table);
        write(installer.configURL, laidOut(original));
        installer.install();
        // Removing addedURL leaves uninstall without the record.
        fs::remove(installer.addedURL());
        installer.uninstall();
        EXPECT_FALSE(installer.isInstalled());
        // Lists that uninstall leaves emptied cannot be told apart from the user's, so they are
        // set aside for the comparison.
        ordered expected = withoutEmptyListsAdded(installer, contents(installer.configURL), original);
        if (installer.layout.kind == AgentHookInstaller::Layout::Kind::flat) {
            expected.erase("version"); // the user's or not, it cannot be told
        }
        EXPECT_EQ(laidOut(expected), laidOut(original));

        // Nothing but Pelimor's: the emptied lists stay, and so does the file.
        fs::remove(installer.configURL);
        installer.install();
        fs::remove(installer.addedURL());
        installer.uninstall();
        EXPECT_FALSE(installer.isInstalled());
        using Kind = AgentHookInstaller::Layout::Kind;
        ordered left = withoutEmptyListsAdded(installer, contents(installer.configURL), ordered::object());
        // What is left: a flat file keeps "version" and "hooks", a top-level file nothing, and the
        // others their table member.
        const std::size_t members = installer.layout.kind == Kind::flat       ? 2
                                    : installer.layout.kind == Kind::topLevel ? 0
                                                                              : 1;
        EXPECT_EQ(left.size(), members) << left.dump();
        if (installer.layout.kind != Kind::topLevel) {
            EXPECT_TRUE(
                left.contains(installer.layout.kind == Kind::named ? installer.layout.member : "hooks"));
        }
    }
}

// Generated files of every shape the installer lays out, each given back byte for byte.
TEST_F(AgentHookInstallerTest, GeneratedFilesComeBackByteForByte) {
    // A fixed seed, so the same 96 files are drawn on every run.
    std::mt19937 random(20261215);
    const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    const char *const numbers[] = {"1", "1.10", "-0.0", "1e400", "123456789012345678901234567890", "2.50"};
    int files = 0;
    for (int round = 0; round < 12; ++round) {
        const fs::path folder = home / std::to_string(round);
        auto installers = laterRun(folder);
        for (std::size_t agent = 0; agent < installers.size(); ++agent) {
            const AgentHookInstaller &installer = installers[agent];
            // The table: some configured events, some of the user's own, empty or holding others'.
            ordered table = ordered::object();
            // Two configured events, which may be the same one, and an event of the user's own.
            for (const std::string &event :
                 {installer.events[random() % installer.events.size()],
                  installer.events[random() % installer.events.size()], std::string("UserEvent")}) {
                if (chance(60)) {
                    table[event] =
                        chance(50) ? ordered::array() : ordered::array({othersEntry(installer, event)});
                }
            }
            std::string text;
            if (installer.layout.kind == AgentHookInstaller::Layout::Kind::topLevel) {
                text = laidOut(table);
            } else {
                // Built as text, to carry numbers as written.
                ordered top = ordered::object();
                if (chance(70)) {
                    top["model"] = "opus";
                }
                // A non-empty table is always written, so drawn lists are never dropped.
                if (chance(60) || !table.empty()) {
                    top[installer.layout.kind == AgentHookInstaller::Layout::Kind::named
                            ? installer.layout.member
                            : "hooks"] = table;
                }
                if (installer.layout.kind == AgentHookInstaller::Layout::Kind::flat && chance(50)) {
                    top["version"] = 1;
                }
                top["n"] = "NUMBER";
                text = laidOut(top);
                // The placeholder, 8 characters with its quotes, becomes a number as text, such as
                // 1e400, which a JSON value could not hold as written.
                text.replace(text.find("\"NUMBER\""), 8, numbers[random() % std::size(numbers)]);
            }
            const bool missing = chance(10);
            if (!missing) {
                write(installer.configURL, text);
            }
            SCOPED_TRACE(installer.describedFile() + "\n" + (missing ? "(no file)" : text));
            installer.install();
            if (chance(50)) {
                laterRun(folder)[agent].install();
            }
            laterRun(folder)[agent].uninstall();
            if (missing) {
                EXPECT_FALSE(fs::exists(installer.configURL));
            } else {
                EXPECT_EQ(contents(installer.configURL), text);
            }
            ++files;
        }
    }
    // 12 rounds of 8 agents.
    EXPECT_EQ(files, 96);
}

// MARK: - One reader

// The reader that keeps the file's text is the one that judges it: what it cannot take is refused
// as every refusal is, naming the agent and the file, and what is JSON is taken and kept as written.
TEST_F(AgentHookInstallerTest, OneReaderJudgesTheFileAndRefusalsNameTheAgentAndTheFile) {
    // The explicit length 18 keeps the NUL byte, where a plain literal would end.
    const struct {
        const char *name;
        std::string text;
        const char *keptAsWritten; // none: refused
    } cases[] = {
        {"a NUL byte after the JSON", std::string("{\"model\": \"opus\"}\0", 18), nullptr},
        {"a NUL byte inside a string", std::string("{\"model\": \"op\0us\"}", 18), nullptr},
        {"bytes that are not UTF-8", "{\"model\": \"\xff\"}", nullptr},
        {"a leading zero", "{\"n\": 01}", nullptr},
        {"a number beyond a double", "{\"limit\": 1e400, \"low\": -1e-400}", "1e400"},
        {"an unpaired surrogate escape", R"({"a": "\ud800"})", R"("\ud800")"},
        {"a byte-order mark", "\xEF\xBB\xBF{\"model\": \"opus\"}", "\xEF\xBB\xBF{"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto claude = laterRun(home).front();
        write(claude.configURL, c.text);
        // A file the reader refuses shows nothing installed.
        EXPECT_FALSE(claude.isInstalled());
        if (c.keptAsWritten != nullptr) {
            claude.install();
            EXPECT_TRUE(claude.isCurrent());
            // The accepted forms (1e400, an unpaired surrogate escape and a byte-order mark) stay
            // as written through install and uninstall.
            EXPECT_NE(contents(claude.configURL).find(c.keptAsWritten), std::string::npos);
            claude.uninstall();
            EXPECT_FALSE(claude.isInstalled());
            EXPECT_NE(contents(claude.configURL).find(c.keptAsWritten), std::string::npos);
            continue;
        }
        for (const bool installing : {true, false}) {
            try {
                installing ? claude.install() : claude.uninstall();
                ADD_FAILURE() << "the file was taken";
            } catch (const AgentHookInstaller::InstallerError &error) {
                EXPECT_EQ(error.kind, AgentHookInstaller::InstallerError::Kind::invalidJSON);
                EXPECT_STREQ(
                    error.what(),
                    "Claude Code's ~/.claude/settings.json is not valid JSON, so Pelimor left it unchanged.");
            }
            // Refused by both install and uninstall, with the file untouched.
            EXPECT_EQ(contents(claude.configURL), c.text);
        }
    }
}

// MARK: - Waiting for a writer

// Another program keeps the file open for writing: the installer waits for it for a while measured
// on the clock, not for a number of looks (a look can take long where it has to walk every process's
// open files), then says so and leaves the file as it was. A writer that finishes within that time
// is waited for.
TEST_F(AgentHookInstallerTest, TheWaitForAWriterIsBoundedByTime) {
    using Kind = AgentHookInstaller::InstallerError::Kind;
    for (const bool leases : {true, false}) {
        for (const int closesAfter : {-1, 12}) {
            SCOPED_TRACE(std::string(leases ? "with leases" : "without") +
                         (closesAfter < 0 ? ", never closed" : ", closed in time"));
            auto claude = AgentHookInstaller::claude(toolPath, home / ".claude" / "settings.json");
            // With homeFolder set to home, the message shows "~/.claude/settings.json".
            claude.homeFolder = home;
            claude.leases = leases;
            write(claude.configURL, R"({"model": "opus"})");
            // A descriptor opened for appending keeps the file open for writing in this process.
            int writer = ::open(claude.configURL.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            ASSERT_GE(writer, 0);
            double now = 1000;
            int waits = 0;
            // A clock that starts at 1000 and moves only by 0.1 on each wait.
            claude.clock = [&] { return now; };
            claude.waitForWriter = [&] {
                now += 0.1;
                if (++waits == closesAfter) {
                    ::close(writer);
                    writer = -1;
                }
            };
            if (closesAfter < 0) {
                try {
                    claude.install();
                    ADD_FAILURE() << "the file was written";
                } catch (const AgentHookInstaller::InstallerError &error) {
                    EXPECT_EQ(error.kind, Kind::inUse);
                    EXPECT_STREQ(error.what(), "Claude Code's ~/.claude/settings.json is open for writing in "
                                               "another program, so Pelimor left it unchanged.");
                }
                // Between 10 and 20 waits, so the installer gives up after 1.0 to 2.0 seconds of
                // this clock.
                EXPECT_GE(waits, 10);
                EXPECT_LE(waits, 20);
                EXPECT_EQ(contents(claude.configURL), R"({"model": "opus"})");
                ::close(writer);
            } else {
                claude.install();
                // The writer closes at the 12th wait, 1.2 seconds in and within the bound, so
                // install goes on without waiting again.
                EXPECT_EQ(waits, closesAfter);
                EXPECT_TRUE(claude.isCurrent());
            }
            fs::remove_all(home / ".claude");
        }
    }
}
