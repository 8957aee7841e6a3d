#pragma once
// What the installer's tests share: a home folder of their own, the files they write and read, and
// the shapes of the agents' files as the installer lays them out.

#include "PelimorCore/AgentHookInstaller.h"
#include "tests/core/KeptLines.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace pelimor::testing::installer {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ordered = nlohmann::ordered_json;
using Kind = AgentHookInstaller::Layout::Kind;

inline const fs::path fixtures = fs::path(PELIMOR_FIXTURES) / "hooks";
inline const std::string toolPath = "/opt/Pelimor/bin/pelimor-hook";

inline std::string contents(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

/// Writes the file in place, keeping its inode when it exists.
inline void write(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline json parsed(const fs::path &path) {
    return json::parse(contents(path));
}

/// A home folder of the test's own, removed at the end.
class InstallerHome : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelimor-installer-XXXXXX";
        home = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(home); }

    fs::path home;
};

inline bool groupsEvent(const AgentHookInstaller &installer, const std::string &event) {
    return installer.layout.kind == Kind::grouped || installer.layout.kind == Kind::topLevel ||
           (installer.layout.kind == Kind::named && (event == "PreToolUse" || event == "PostToolUse"));
}

/// The name of the member holding the event table; empty for a table at the top level.
inline std::string tableMember(const AgentHookInstaller &installer) {
    return installer.layout.kind == Kind::topLevel ? ""
           : installer.layout.kind == Kind::named  ? installer.layout.member
                                                   : "hooks";
}

/// A file as the installer lays files out.
inline std::string laidOut(const ordered &top) {
    return top.dump(2) + "\n";
}

/// `value` on one line, a space after each comma and colon.
inline std::string onOneLine(const ordered &value) {
    if (!value.is_structured() || value.empty()) {
        return value.dump();
    }
    std::string text = value.is_object() ? "{" : "[";
    for (auto element = value.begin(); element != value.end(); ++element) {
        if (element != value.begin()) {
            text += ", ";
        }
        if (value.is_object()) {
            text += ordered(element.key()).dump() + ": ";
        }
        text += onOneLine(*element);
    }
    return text + (value.is_object() ? "}" : "]");
}

/// `top` laid out as the installer lays files out, but for every list, which stands on one line.
inline std::string listsOnOneLine(const ordered &top, const std::string &indent = "") {
    if (!top.is_object() || top.empty()) {
        return onOneLine(top);
    }
    std::string text = "{";
    for (auto member = top.begin(); member != top.end(); ++member) {
        text += (member == top.begin() ? "\n" : ",\n") + indent + "  " + ordered(member.key()).dump() + ": " +
                listsOnOneLine(*member, indent + "  ");
    }
    return text + "\n" + indent + "}";
}

/// `table` placed where the installer's layout keeps its event table, beside the user's `model`.
inline ordered withTable(const AgentHookInstaller &installer, const ordered &table, bool model = true) {
    if (installer.layout.kind == Kind::topLevel) {
        return table;
    }
    ordered top = ordered::object();
    if (model) {
        top["model"] = "opus";
    }
    top[tableMember(installer)] = table;
    return top;
}

/// Another tool's entry, as the installer's layout would nest it for `event`.
inline ordered othersEntry(const AgentHookInstaller &installer, const std::string &event) {
    const ordered entry = {{"type", "command"}, {"command", "notify-send done"}};
    return groupsEvent(installer, event) ? ordered{{"matcher", ""}, {"hooks", ordered::array({entry})}}
                                         : entry;
}

/// `text` without the empty lists of configured events that `original`'s table did not have.
inline ordered withoutEmptyListsAdded(const AgentHookInstaller &installer, const std::string &text,
                                      const ordered &original) {
    ordered top = ordered::parse(text);
    const std::string member = tableMember(installer);
    ordered &table = member.empty() ? top : top[member];
    const ordered had = member.empty() ? original : original.value(member, ordered::object());
    for (const std::string &event : installer.events) {
        if (table.contains(event) && table[event] == ordered::array() && !had.contains(event)) {
            table.erase(event);
        }
    }
    return top;
}

/// The eight agents' installers for `home`, as a later run of the application builds them.
inline std::vector<AgentHookInstaller> laterRun(const fs::path &home) {
    // With leases: without one, every look at a file searches every process's open files.
    return AgentHookInstaller::all(toolPath, home);
}

/// Agent `agent` of a later run for `folder`, emptied of whatever an earlier case left there.
inline AgentHookInstaller freshAgent(const fs::path &folder, std::size_t agent) {
    fs::remove_all(folder);
    return laterRun(folder)[agent];
}

/// Writes `original` as the file of `installer`, agent `agent` of `folder`, and connects it, which must
/// keep every line of the user's whole (see `firstLineNotKept`), then connects again, which changes
/// nothing, and disconnects as later runs do: the file must come back byte for byte.
/// `connected` looks at the file as the first connect left it.
inline void expectGivenBack(
    const AgentHookInstaller &installer, const fs::path &folder, std::size_t agent,
    const std::string &original, const std::function<void()> &connected = [] {}) {
    write(installer.configURL, original);
    installer.install();
    EXPECT_TRUE(installer.isCurrent());
    EXPECT_EQ(firstLineNotKept(original, contents(installer.configURL)), std::nullopt)
        << contents(installer.configURL);
    connected();
    const std::string connectedText = contents(installer.configURL);
    laterRun(folder)[agent].install();
    EXPECT_EQ(contents(installer.configURL), connectedText) << "connecting again changes nothing";
    laterRun(folder)[agent].uninstall();
    EXPECT_EQ(contents(installer.configURL), original);
}

/// The event table of the agent's file, parsed.
inline json tableOfFile(const AgentHookInstaller &installer) {
    const json top = parsed(installer.configURL);
    return tableMember(installer).empty() ? top : top.value(tableMember(installer), json());
}

/// The file still has every list of the configured events, emptied of Pelimor's entries.
inline void expectEveryListLeftEmpty(const AgentHookInstaller &installer) {
    ASSERT_TRUE(fs::exists(installer.configURL));
    const json table = tableOfFile(installer);
    for (const std::string &event : installer.events) {
        EXPECT_EQ(table.value(event, json()), json::array()) << event;
    }
}

} // namespace pelimor::testing::installer
