// Install then uninstall over many generated settings files of the eight agents' layouts: whatever
// the user's file held, it comes back. The files are drawn from a fixed seed, so a failure repeats;
// PELIMOR_INSTALLER_DIFFERENTIAL_FILES sets how many (4,000 for the full run) and prints the tally.

#include "PelimorCore/AgentHookInstaller.h"
#include "tests/core/AgentHookInstallerTesting.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <random>
#include <string>
#include <unistd.h>

using namespace pelimor;
using pelimor::testing::TempFolder;
namespace installer = pelimor::testing::installer;
namespace fs = std::filesystem;
using ordered = nlohmann::ordered_json;
using Kind = AgentHookInstaller::Layout::Kind;

namespace {

const std::string toolPath = "/opt/Pelimor/bin/pelimor-hook";

/// Draws the parts of one agent's settings file.
class Generator {
public:
    explicit Generator(std::uint32_t seed) : random_(seed) {}

    bool chance(int percent) { return static_cast<int>(random_() % 100) < percent; }
    std::size_t below(std::size_t n) { return random_() % n; }

    /// One hook of the user's, plain or in a group, sometimes one that only mentions Pelimor's tool.
    ordered usersHook(bool grouped) {
        const char *const commands[] = {"notify-send done", "/usr/bin/logger -t agent stop",
                                        "echo pelimor-hook >> ~/log", "./hooks/audit.sh"};
        ordered hook = {{"type", "command"}, {"command", commands[below(std::size(commands))]}};
        if (chance(30)) {
            hook["timeout"] = 10;
        }
        if (!grouped) {
            return hook;
        }
        ordered group = ordered::object();
        if (chance(60)) {
            group["matcher"] = chance(50) ? "" : "Bash";
        }
        group["hooks"] = chance(10) ? ordered::array() : ordered::array({hook});
        return group;
    }

    /// A value with containers inside containers, some of them empty.
    ordered nested(int depth = 0) {
        switch (below(depth > 2 ? 3 : 6)) {
        case 0:
            return "text";
        case 1:
            return static_cast<int>(below(100));
        case 2:
            return chance(50);
        case 3:
            return ordered::object();
        case 4: {
            ordered list = ordered::array();
            for (std::size_t i = below(3); i > 0; --i) {
                list.push_back(nested(depth + 1));
            }
            return list;
        }
        default: {
            ordered object = ordered::object();
            for (std::size_t i = below(3); i > 0; --i) {
                object["k" + std::to_string(below(50))] = nested(depth + 1);
            }
            return object;
        }
        }
    }

    /// The event table: some configured events, absent, empty or holding the user's hooks (all of
    /// them empty now and then), and members of the user's own beside them.
    ordered table(const AgentHookInstaller &installer,
                  bool (*grouped)(const AgentHookInstaller &, const std::string &)) {
        const bool everyListEmpty = chance(15);
        ordered made = ordered::object();
        std::vector<std::string> names = installer.events;
        names.insert(names.end(), {"UserEvent", "disabled", "settings"});
        std::shuffle(names.begin(), names.end(), random_);
        for (const std::string &name : names) {
            const bool configured =
                std::find(installer.events.begin(), installer.events.end(), name) != installer.events.end();
            if (everyListEmpty && configured) {
                made[name] = ordered::array();
                continue;
            }
            const int draw = static_cast<int>(below(100));
            if (draw < 40) {
                continue;
            }
            if (!configured && name == "disabled") {
                made[name] = chance(50);
            } else if (!configured && name == "settings") {
                made[name] = nested();
            } else if (draw < 65) {
                made[name] = ordered::array();
            } else {
                ordered list = ordered::array();
                for (std::size_t i = 1 + below(2); i > 0; --i) {
                    list.push_back(usersHook(grouped(installer, name)));
                }
                made[name] = list;
            }
        }
        return made;
    }

    /// The file's text: laid out as the installer writes files, in one line, with four spaces, with
    /// every list on one line; now and then with blanks inside its empty lists and objects, and with
    /// Windows line ends or both kinds mixed.
    std::string text(const ordered &top) {
        std::string text;
        switch (below(5)) {
        case 0:
            text = top.dump();
            break;
        case 1:
            text = top.dump(4) + "\n";
            break;
        case 2:
            text = installer::listsOnOneLine(top) + "\n";
            break;
        default:
            text = top.dump(2) + "\n";
            break;
        }
        const bool blanksInside = chance(20);
        const int windows = static_cast<int>(below(4)); // 0 all, 1 some, else none
        std::string made;
        bool inString = false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"' && (i == 0 || text[i - 1] != '\\')) {
                inString = !inString;
            }
            if (!inString && blanksInside && (c == '[' || c == '{') && i + 1 < text.size() &&
                text[i + 1] == (c == '[' ? ']' : '}')) {
                const char *const blanks[] = {" ", " \t ", "\t", "  "};
                made += c;
                made += blanks[below(std::size(blanks))];
            } else if (c == '\n' && (windows == 0 || (windows == 1 && chance(50)))) {
                made += "\r\n";
            } else {
                made += c;
            }
        }
        return made;
    }

    std::mt19937 &random() { return random_; }

private:
    std::mt19937 random_;
};

bool groupsEvent(const AgentHookInstaller &installer, const std::string &event) {
    return installer.layout.kind == Kind::grouped || installer.layout.kind == Kind::topLevel ||
           (installer.layout.kind == Kind::named && (event == "PreToolUse" || event == "PostToolUse"));
}

/// One agent's settings file as its user may have it: the agent's own members, others', the table.
ordered settingsFile(Generator &draw, const AgentHookInstaller &installer) {
    if (installer.layout.kind == Kind::topLevel) {
        return draw.table(installer, groupsEvent);
    }
    std::vector<std::pair<std::string, ordered>> members;
    if (draw.chance(60)) {
        members.emplace_back("model", "opus");
    }
    if (draw.chance(40)) {
        members.emplace_back("permissions",
                             ordered{{"allow", ordered::array({"Bash(ls)"})}, {"deny", ordered::array()}});
    }
    if (draw.chance(30)) {
        members.emplace_back("env", ordered::object());
    }
    if (draw.chance(30)) {
        members.emplace_back("extra", draw.nested());
    }
    if (installer.layout.kind == Kind::flat ? draw.chance(60) : draw.chance(10)) {
        members.emplace_back("version", draw.chance(85) ? 1 : 2);
    }
    if (draw.chance(75)) {
        const std::string member = installer.layout.kind == Kind::named ? installer.layout.member : "hooks";
        members.emplace_back(member, draw.table(installer, groupsEvent));
    }
    std::shuffle(members.begin(), members.end(), draw.random());
    ordered top = ordered::object();
    for (auto &[name, value] : members) {
        top[name] = std::move(value);
    }
    return top;
}

/// What install may have done wrong to the user's file `original`, now `connected`: a line of the
/// user's not kept whole, a line end unlike the file's, the user's entries not first in a list with
/// Pelimor's entry after them. Empty when nothing.
std::string connectedWrongly(const AgentHookInstaller &installer, const std::string &original,
                             const std::string &connected) {
    if (const auto line = pelimor::testing::firstLineNotKept(original, connected)) {
        return "a line not kept whole: " + *line;
    }
    const auto tableOf = [&](const std::string &text) {
        const nlohmann::json top = nlohmann::json::parse(text);
        const std::string member = installer::tableMember(installer);
        return member.empty() ? top : top.value(member, nlohmann::json::object());
    };
    const nlohmann::json before = original.empty() ? nlohmann::json::object() : tableOf(original);
    const nlohmann::json after = tableOf(connected);
    for (const std::string &event : installer.events) {
        nlohmann::json expected = before.value(event, nlohmann::json::array());
        expected.push_back(installer::groupsEvent(installer, event)
                               ? nlohmann::json{{"hooks", nlohmann::json::array({installer.entry(event)})}}
                               : installer.entry(event));
        if (after.value(event, nlohmann::json()) != expected) {
            return "\"" + event + "\" is not the user's entries and then Pelimor's";
        }
    }
    return {};
}

struct Tally {
    int byteForByte = 0;
    int valueForValue = 0;
    int changed = 0;
    /// A record of what install added, or a backup holding only Pelimor's content, left behind.
    int strays = 0;
    int refused = 0;
    /// Connected with a line of the user's not kept whole, or Pelimor's entry not after theirs.
    int wronglyConnected = 0;
    /// Lines of the user's, over all files, that did not stay whole with their own line end while
    /// connected.
    std::size_t userLinesChanged = 0;
};

} // namespace

TEST(AgentHookInstallerDifferentialTest, TheUsersFileComesBackFromInstallAndUninstall) {
    int files = 400;
    if (const char *wanted = std::getenv("PELIMOR_INSTALLER_DIFFERENTIAL_FILES")) {
        files = std::atoi(wanted);
    }
    // In memory where there is a place for it: every write is synced, which on a disk would make
    // this test slow without testing anything more.
    std::string pattern = (::access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp");
    pattern += "/pelimor-differential-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path home = pattern;
    Generator draw(20261216);
    Tally tally;
    for (int file = 0; file < files; ++file) {
        const std::size_t agent = static_cast<std::size_t>(file) % 8;
        const fs::path folder = home / std::to_string(file % 64);
        fs::remove_all(folder);
        const auto later = [&] { return AgentHookInstaller::all(toolPath, folder)[agent]; };
        const AgentHookInstaller installer = later();
        const bool missing = draw.chance(8);
        const std::string original = missing ? "" : draw.text(settingsFile(draw, installer));
        if (!missing) {
            TempFolder::write(installer.configURL, original);
        }
        const bool twice = draw.chance(30);
        SCOPED_TRACE(installer.describedFile() + "\n" + (missing ? "(no file)" : original));
        try {
            installer.install();
            tally.userLinesChanged +=
                pelimor::testing::linesNotKept(original, TempFolder::read(installer.configURL)).size();
            if (const std::string wrong =
                    connectedWrongly(installer, original, TempFolder::read(installer.configURL));
                !wrong.empty()) {
                ++tally.wronglyConnected;
                ADD_FAILURE() << wrong << "\nconnected as " << TempFolder::read(installer.configURL);
            }
            if (twice) {
                later().install();
            }
            later().uninstall();
        } catch (const AgentHookInstaller::InstallerError &error) {
            ADD_FAILURE() << error.what();
            ++tally.refused;
            continue;
        }
        const bool there = fs::exists(installer.configURL);
        if (missing ? !there : there && TempFolder::read(installer.configURL) == original) {
            ++tally.byteForByte;
        } else if (!missing && there &&
                   ordered::parse(TempFolder::read(installer.configURL)) == ordered::parse(original)) {
            ++tally.valueForValue;
        } else {
            ++tally.changed;
            ADD_FAILURE() << "came back as " << (there ? TempFolder::read(installer.configURL) : "(no file)");
        }
        if (fs::exists(fs::symlink_status(installer.addedURL())) ||
            (missing && fs::exists(installer.backupURL()))) {
            ++tally.strays;
            ADD_FAILURE() << "left a record or a backup of Pelimor's own content";
        }
    }
    fs::remove_all(home);
    EXPECT_EQ(tally.changed, 0);
    EXPECT_EQ(tally.strays, 0);
    EXPECT_EQ(tally.wronglyConnected, 0);
    EXPECT_EQ(tally.userLinesChanged, 0u);
    std::cout << files << " files: " << tally.byteForByte << " byte for byte, " << tally.valueForValue
              << " value for value, " << tally.changed << " with the user's data changed, " << tally.strays
              << " leaving a record or a backup of Pelimor's own content, " << tally.refused << " refused, "
              << tally.wronglyConnected << " connected with a line of the user's not kept whole or Pelimor's "
              << "entry not after theirs, " << tally.userLinesChanged
              << " lines of the user's changed while connected\n";
}
