// The record kept beside an agent's file of what install added to it, and when uninstall believes
// it: only where the record is this very file's, and where what the file holds bears out each claim.

#include "PelimorCore/AgentHookInstaller.h"
#include "tests/core/AgentHookInstallerTesting.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>

using namespace pelimor;
using namespace pelimor::testing::installer;

namespace {

class AgentHookRecordTest : public InstallerHome {};

} // namespace

namespace {

/// The record as a version that did not yet tie it to its file wrote it.
void writeUntiedRecord(const AgentHookInstaller &installer, const json &claims) {
    fs::remove(installer.addedURL());
    write(installer.addedURL(), claims.dump(2) + "\n");
}

/// A record claiming that install made everything there is to make in this agent's file.
json claimingEverything(const AgentHookInstaller &installer) {
    json claims = {{"file", true}, {"table", true}, {"events", installer.events}};
    if (installer.layout.kind == Kind::flat) {
        claims["version"] = true;
    }
    return claims;
}

} // namespace

// Every list install would add is already there, empty: install adds none of them, so none of them,
// nor the table holding them, is Pelimor's to take away.
TEST_F(AgentHookRecordTest, ListsTheUserAlreadyHadEmptyStayTheirs) {
    for (std::size_t agent = 0; agent < 8; ++agent) {
        const fs::path folder = home / std::to_string(agent);
        const AgentHookInstaller installer = laterRun(folder)[agent];
        SCOPED_TRACE(installer.describedFile());
        ordered table = ordered::object();
        for (const std::string &event : installer.events) {
            table[event] = ordered::array();
        }
        ordered top = withTable(installer, table);
        if (installer.layout.kind == Kind::flat) {
            top["version"] = 1;
        }
        const std::string original =
            agent == 0 ? contents(fixtures / "claude-settings-every-list-empty.json") : laidOut(top);
        expectGivenBack(installer, folder, agent, original);
        EXPECT_FALSE(fs::exists(installer.addedURL()));
    }
}

// Install created Cursor's file; the user then deleted it and wrote their own. The record of that
// first install speaks of a file that is gone: nothing of the user's new one is taken for Pelimor's.
TEST_F(AgentHookRecordTest, ARecordOfAFileSinceReplacedIsSetAside) {
    const std::string usersOwn[] = {
        R"({"version": 1, "hooks": {"stop": [{"command": "/usr/bin/notify-send done"}]}})",
        R"({"version": 1})",
        R"({})",
    };
    for (const std::string &text : usersOwn) {
        SCOPED_TRACE(text);
        fs::remove_all(home / ".cursor");
        const AgentHookInstaller cursor = laterRun(home)[3];
        cursor.install();
        ASSERT_TRUE(fs::exists(cursor.addedURL()));
        fs::remove(cursor.configURL);
        const std::string original = laidOut(ordered::parse(text));
        write(cursor.configURL, original);
        laterRun(home)[3].install();
        laterRun(home)[3].uninstall();
        EXPECT_EQ(contents(cursor.configURL), original);
        EXPECT_FALSE(fs::exists(cursor.addedURL()));
    }
    // Every agent alike, the user's new file holding one empty list of theirs.
    for (std::size_t agent = 0; agent < 8; ++agent) {
        const fs::path folder = home / std::to_string(agent);
        const AgentHookInstaller installer = laterRun(folder)[agent];
        SCOPED_TRACE(installer.describedFile());
        installer.install();
        fs::remove(installer.configURL);
        ordered top = withTable(installer, {{installer.events.front(), ordered::array()}});
        if (installer.layout.kind == Kind::flat) {
            top["version"] = 1;
        }
        write(installer.configURL, laidOut(top));
        laterRun(folder)[agent].install();
        laterRun(folder)[agent].uninstall();
        EXPECT_EQ(contents(installer.configURL), laidOut(top));
    }
}

// A record that is a link, that speaks of another file, that claims what the user had, or that
// cannot be read, is not believed, whether it was there before install or put there after: uninstall
// takes out Pelimor's entries and keeps every container of the user's. It does not outlive the
// uninstall, and what a link led to is left as it was.
TEST_F(AgentHookRecordTest, ARecordThatIsNotThisFilesIsSetAsideAndRemoved) {
    const fs::path elsewhere = home / "elsewhere.json";
    struct Case {
        const char *name;
        std::function<void(const AgentHookInstaller &)> plant;
    };
    const Case cases[] = {
        {"a link to a record claiming everything",
         [&](const auto &installer) {
             write(elsewhere, claimingEverything(installer).dump());
             fs::remove(installer.addedURL());
             fs::create_symlink(elsewhere, installer.addedURL());
         }},
        {"a record claiming what the user had",
         [](const auto &installer) { writeUntiedRecord(installer, claimingEverything(installer)); }},
        {"another file's record",
         [&](const auto &installer) {
             // Written by an install for a file just like this one, elsewhere.
             AgentHookInstaller other = installer;
             other.configURL = home / "other" / installer.configURL.filename();
             fs::remove_all(other.configURL.parent_path());
             other.install();
             fs::remove(installer.addedURL());
             fs::copy_file(other.addedURL(), installer.addedURL());
         }},
        {"a record that is not JSON",
         [](const auto &installer) { write(installer.addedURL(), "{\"file\": tr"); }},
        {"a record that is a list",
         [](const auto &installer) { write(installer.addedURL(), R"([{"file": true, "table": true}])"); }},
        {"a record that would put more than white space into the file",
         [](const auto &installer) {
             // Install's own record, where there is one, else one claiming everything.
             json claims = fs::exists(installer.addedURL()) ? json::parse(contents(installer.addedURL()))
                                                            : claimingEverything(installer);
             claims["spaces"] = {{installer.events.back(), "1, 2"}};
             write(installer.addedURL(), claims.dump());
         }},
        {"a record whose white space turns into more further on",
         [](const auto &installer) {
             json claims = fs::exists(installer.addedURL()) ? json::parse(contents(installer.addedURL()))
                                                            : claimingEverything(installer);
             claims["spaces"] = {{installer.events.back(), "\n  1, 2"}};
             write(installer.addedURL(), claims.dump());
         }},
        {"a record over a mebibyte",
         [](const auto &installer) {
             json claims = claimingEverything(installer);
             claims["padding"] = std::string(1u << 20, ' ');
             write(installer.addedURL(), claims.dump());
         }},
    };
    for (const Case &c : cases) {
        for (const bool beforeInstall : {true, false}) {
            for (std::size_t agent = 0; agent < 8; ++agent) {
                const fs::path folder = home / "agents";
                const AgentHookInstaller installer = freshAgent(folder, agent);
                SCOPED_TRACE(std::string(c.name) +
                             (beforeInstall ? ", before install, " : ", after install, ") +
                             installer.describedFile());
                // The user's own empty table with an empty list, and Cursor's and Copilot CLI's own
                // "version".
                ordered top = withTable(installer, {{installer.events.back(), ordered::array()}});
                if (installer.layout.kind == Kind::flat) {
                    top["version"] = 1;
                }
                const std::string original = laidOut(top);
                write(installer.configURL, original);
                if (beforeInstall) {
                    c.plant(installer);
                }
                installer.install();
                if (!beforeInstall) {
                    c.plant(installer);
                }
                const std::string planted = fs::exists(elsewhere) ? contents(elsewhere) : "";
                laterRun(folder)[agent].uninstall();
                if (beforeInstall) {
                    EXPECT_EQ(contents(installer.configURL), original);
                } else {
                    // Pelimor's own record is gone: the lists install made stay, empty, beside the
                    // user's, since nothing shows they were not the user's.
                    EXPECT_EQ(laidOut(withoutEmptyListsAdded(installer, contents(installer.configURL), top)),
                              original);
                }
                EXPECT_FALSE(fs::exists(fs::symlink_status(installer.addedURL())));
                if (fs::exists(elsewhere)) {
                    EXPECT_EQ(contents(elsewhere), planted) << "what the link led to is not Pelimor's";
                    fs::remove(elsewhere);
                }
            }
        }
    }
}

// A user who connected with a version whose record was not yet tied to its file still disconnects
// cleanly: the record is honoured where the backup of the file install found bears it out. Where no
// backup is left to bear it out, nothing but the record's own word says what install made, and only
// Pelimor's entries go.
TEST_F(AgentHookRecordTest, AnUntiedRecordOfAnEarlierVersionIsHonouredOnlyWhereTheBackupBearsItOut) {
    enum class Before { noFile, usersFile, usersFileBackupGone };
    for (std::size_t agent = 0; agent < 8; ++agent) {
        for (const Before before : {Before::noFile, Before::usersFile, Before::usersFileBackupGone}) {
            const fs::path folder = home / "agents";
            const AgentHookInstaller installer = freshAgent(folder, agent);
            SCOPED_TRACE(installer.describedFile() + (before == Before::noFile      ? ", created"
                                                      : before == Before::usersFile ? ", the user's"
                                                                                    : ", its backup gone"));
            const std::string original = laidOut({{"model", "opus"}});
            if (before != Before::noFile) {
                write(installer.configURL, original);
            }
            installer.install();
            json claims = parsed(installer.addedURL());
            claims.erase("for");
            writeUntiedRecord(installer, claims);
            if (before == Before::usersFileBackupGone) {
                fs::remove(installer.backupURL());
            }
            laterRun(folder)[agent].uninstall();
            EXPECT_FALSE(installer.isInstalled());
            EXPECT_FALSE(fs::exists(installer.addedURL()));
            if (before == Before::usersFile) {
                EXPECT_EQ(contents(installer.configURL), original);
                continue;
            }
            // Not believed: the file and every list install made stay, emptied of Pelimor's entries.
            expectEveryListLeftEmpty(installer);
        }
    }
}

// An event no longer hooked, whose list install once made and the user has since added to, is the
// user's list now; the record of the rest still holds, and uninstall takes back what install made.
TEST_F(AgentHookRecordTest, AListTheUserAddedToStopsBeingClaimedAndTheRecordStillHolds) {
    auto claude = laterRun(home).front();
    claude.install();
    json top = parsed(claude.configURL);
    top["hooks"]["Stop"].push_back({{"hooks", {{{"type", "command"}, {"command", "notify-send done"}}}}});
    write(claude.configURL, top.dump());
    claude.events = {"SessionStart"};
    claude.install();
    claude.uninstall();
    EXPECT_EQ(parsed(claude.configURL), json::parse(R"({"hooks": {"Stop": [{"hooks": [{"type": "command",
                                                       "command": "notify-send done"}]}]}})"));
    EXPECT_FALSE(fs::exists(claude.addedURL()));
}

// Installing twice into a file install created leaves no backup copy of Pelimor's own content, nor
// does the uninstall after it.
TEST_F(AgentHookRecordTest, NoBackupHoldsOnlyPelimorsOwnContent) {
    for (std::size_t agent = 0; agent < 8; ++agent) {
        const fs::path folder = home / std::to_string(agent);
        const AgentHookInstaller installer = laterRun(folder)[agent];
        SCOPED_TRACE(installer.describedFile());
        installer.install();
        laterRun(folder)[agent].install();
        EXPECT_FALSE(fs::exists(installer.backupURL())) << contents(installer.backupURL());
        laterRun(folder)[agent].uninstall();
        EXPECT_FALSE(fs::exists(installer.configURL));
        EXPECT_FALSE(fs::exists(installer.backupURL())) << contents(installer.backupURL());
        EXPECT_FALSE(fs::exists(installer.addedURL()));
    }
}

// MARK: - The record's tie to its file

namespace {

/// A record claiming everything, tied to the file now at `installer`'s name by its device and inode
/// (and `born`, when given) with the digest of other contents: the record an install left for a file
/// since deleted, beside a new file that took the same number.
void plantTiedByNumber(const AgentHookInstaller &installer, const std::optional<json> &born) {
    struct stat st {};
    ASSERT_EQ(::stat(installer.configURL.c_str(), &st), 0);
    json claims = claimingEverything(installer);
    claims["for"] = {{"device", static_cast<std::uint64_t>(st.st_dev)},
                     {"inode", static_cast<std::uint64_t>(st.st_ino)},
                     {"sha256", std::string(64, '0')}};
    if (born) {
        claims["for"]["born"] = *born;
    }
    writeUntiedRecord(installer, claims);
}

} // namespace

// A file deleted and written anew at the same name may take the very inode number the old one had.
// A record tied to a number with another file's digest is no word about this file: the user's lists,
// all there and empty, their table and Cursor's "version": 1 and "stop": [] all stay.
TEST_F(AgentHookRecordTest, ARecordTiedOnlyByAFileNumberAnotherFileCanTakeIsNotBelieved) {
    const struct {
        const char *name;
        std::optional<json> born;
    } ties[] = {
        {"device and inode", std::nullopt},
        {"device, inode and another birth time", json::array({1, 0})},
    };
    for (const auto &tie : ties) {
        for (std::size_t agent = 0; agent < 8; ++agent) {
            const fs::path folder = home / "agents";
            const AgentHookInstaller installer = freshAgent(folder, agent);
            SCOPED_TRACE(std::string(tie.name) + ", " + installer.describedFile());
            ordered table = ordered::object();
            for (const std::string &event : installer.events) {
                table[event] = ordered::array();
            }
            ordered top = withTable(installer, table);
            if (installer.layout.kind == Kind::flat) {
                top["version"] = 1;
            }
            const std::string original = laidOut(top);
            write(installer.configURL, original);
            installer.install();
            plantTiedByNumber(installer, tie.born);
            laterRun(folder)[agent].uninstall();
            EXPECT_EQ(contents(installer.configURL), original);
            EXPECT_FALSE(fs::exists(installer.addedURL()));
        }
    }
}

// The agent or the user saves the file in place after install: it is still the file install left,
// so uninstall still takes back what install made, and keeps what the save added.
TEST_F(AgentHookRecordTest, AFileSavedInPlaceSinceInstallIsStillTheRecordsFile) {
    for (std::size_t agent = 0; agent < 8; ++agent) {
        const fs::path folder = home / "agents";
        const AgentHookInstaller installer = freshAgent(folder, agent);
        SCOPED_TRACE(installer.describedFile());
        const ordered original = installer.layout.kind == Kind::topLevel
                                     ? ordered{{"Custom", ordered::array()}}
                                     : ordered{{"model", "opus"}};
        write(installer.configURL, laidOut(original));
        installer.install();
        ordered saved = ordered::parse(contents(installer.configURL));
        saved["theme"] = ordered::array();
        write(installer.configURL, laidOut(saved)); // in place: the same file, other contents
        laterRun(folder)[agent].uninstall();
        ordered expected = original;
        expected["theme"] = ordered::array();
        EXPECT_EQ(contents(installer.configURL), laidOut(expected));
        EXPECT_FALSE(fs::exists(installer.addedURL()));
    }
}

// The record is this file's own, moved elsewhere and reached through a link at its name: a link is
// no record of ours, even one leading to a record that would hold, and there is no untied record and
// no backup that could contradict it. The lists install made stay; what the link led to is untouched.
TEST_F(AgentHookRecordTest, ALinkToThisFilesOwnRecordIsNotFollowed) {
    for (std::size_t agent = 0; agent < 8; ++agent) {
        const fs::path folder = home / "agents";
        const AgentHookInstaller installer = freshAgent(folder, agent);
        SCOPED_TRACE(installer.describedFile());
        installer.install(); // the file is install's, so no backup is made
        ASSERT_FALSE(fs::exists(installer.backupURL()));
        const fs::path elsewhere = folder / "elsewhere.json";
        fs::rename(installer.addedURL(), elsewhere);
        const std::string record = contents(elsewhere);
        fs::create_symlink(elsewhere, installer.addedURL());
        laterRun(folder)[agent].uninstall();
        EXPECT_FALSE(installer.isInstalled());
        expectEveryListLeftEmpty(installer);
        EXPECT_FALSE(fs::exists(fs::symlink_status(installer.addedURL())));
        EXPECT_EQ(contents(elsewhere), record);
    }
}

// The user took Pelimor's entry out of one list install made and kept the list, empty: the record
// still claims that list, which no longer bears it out, so it is not believed and every list stays.
TEST_F(AgentHookRecordTest, AClaimedListTheUserEmptiedSetsTheRecordAside) {
    for (std::size_t agent = 0; agent < 8; ++agent) {
        const fs::path folder = home / "agents";
        const AgentHookInstaller installer = freshAgent(folder, agent);
        SCOPED_TRACE(installer.describedFile());
        write(installer.configURL, laidOut(withTable(installer, ordered::object())));
        installer.install();
        ordered top = ordered::parse(contents(installer.configURL));
        ordered &table = tableMember(installer).empty() ? top : top[tableMember(installer)];
        table[installer.events.front()] = ordered::array();
        write(installer.configURL, laidOut(top)); // in place, the record still tied to the file
        laterRun(folder)[agent].uninstall();
        EXPECT_FALSE(installer.isInstalled());
        expectEveryListLeftEmpty(installer);
        EXPECT_FALSE(fs::exists(installer.addedURL()));
    }
}
