/*
 * Checks FolderAccess, which grants folders through a chooser and keeps the grants in a settings
 * table under defaultsKey, keyed by standardized path. A grant needs the chooser to answer with
 * exactly the asked folder, in any spelling. The folder is created before the chooser opens, and a
 * granted folder is not asked for again. Switched off, every folder counts as granted with nothing
 * asked, created or stored. Stored grants come back on a new FolderAccess for folders that still
 * exist, and a table whose values are not byte arrays counts as empty.
 */
#include "PelimorApp/FolderAccess.h"
#include "PelimorApp/IniSettingsStore.h"
#include "tests/app/support/AppFakes.h"
#include "tests/app/support/FakeSettingsStore.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace pelimor;
using namespace pelimor::testing;
namespace fs = std::filesystem;

namespace {

class FolderAccessTest : public ::testing::Test {
protected:
    // The store and chooser are the fixture's own fakes, so a test reads the very requests and
    // writes the access made.
    FolderAccess make(bool enabled = true) { return FolderAccess(enabled, store, chooser); }

    /// The stored table, key by key, the bookmark as text.
    std::map<std::string, std::string> stored() const {
        std::map<std::string, std::string> table;
        if (const auto map = store->dictionary(FolderAccess::defaultsKey)) {
            for (auto it = map->cbegin(); it != map->cend(); ++it) {
                // Values are read with toByteArray, so the test sees each bookmark as the path
                // text it holds.
                table[it.key().toStdString()] = it.value().toByteArray().toStdString();
            }
        }
        return table;
    }

    TempFolder root;
    const fs::path claude = root.path() / ".claude";
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<FakeSettingsStore> store = std::make_shared<FakeSettingsStore>(journal);
    std::shared_ptr<FakeFolderChooser> chooser = std::make_shared<FakeFolderChooser>(journal);
};

TEST_F(FolderAccessTest, SwitchedOffEveryFolderIsGrantedWithoutAsking) {
    FolderAccess access = make(false);
    EXPECT_TRUE(access.hasAccess("/nowhere/at/all"));
    EXPECT_TRUE(access.requestAccess(claude, "Claude Code"));
    EXPECT_TRUE(chooser->requests.empty());
    EXPECT_FALSE(fs::exists(claude)) << "nothing is created either";
    EXPECT_TRUE(store->writes.empty());
}

TEST_F(FolderAccessTest, GrantingTheAskedFolderStoresOneEntryAndIsNotAskedAgain) {
    FolderAccess access = make();
    EXPECT_FALSE(access.hasAccess(claude));

    // A folder the agent has not made yet exists by the time the chooser opens in it.
    bool existedWhenShown = false;
    chooser->answer = [&](const FolderChoosing::Request &request) {
        existedWhenShown = fs::is_directory(request.folder);
        return std::optional<fs::path>(request.folder);
    };
    ASSERT_TRUE(access.requestAccess(claude, "Claude Code"));
    EXPECT_TRUE(existedWhenShown);
    ASSERT_EQ(chooser->requests.size(), 1u);
    // The prompt names the folder by its last component and the agent name passed in, and the
    // chooser opens in the asked folder.
    EXPECT_EQ(chooser->requests[0],
              (FolderChoosing::Request{"Pelimor needs access to .claude to connect Claude Code. Click Allow.",
                                       "Allow", claude}));
    // Exactly one entry is written, its key and its bookmark both the folder's path.
    EXPECT_EQ(stored(), (std::map<std::string, std::string>{{claude.string(), claude.string()}}));

    EXPECT_TRUE(access.hasAccess(claude));
    EXPECT_TRUE(access.requestAccess(claude, "Claude Code"));
    EXPECT_EQ(chooser->requests.size(), 1u) << "a granted folder is not asked for again";
}

TEST_F(FolderAccessTest, AnyOtherChoiceThanTheAskedFolderGrantsNothing) {
    fs::create_directories(root.path() / "elsewhere");
    // Cancelling, a parent, a sibling and a child all count as other folders; the parent is
    // refused even though it contains the asked one.
    const std::vector<std::pair<const char *, std::optional<fs::path>>> choices = {
        {"cancelled", std::nullopt},
        {"the parent folder", root.path()},
        {"a sibling folder", root.path() / "elsewhere"},
        {"a folder inside it", claude / "projects"},
    };
    for (const auto &[what, choice] : choices) {
        SCOPED_TRACE(what);
        FolderAccess access = make();
        // The choice is copied into the lambda, so the answer the chooser keeps stays valid after
        // this loop step.
        chooser->answer = [answer = choice](const FolderChoosing::Request &) { return answer; };
        EXPECT_FALSE(access.requestAccess(claude, "Claude Code"));
        EXPECT_FALSE(access.hasAccess(claude));
        EXPECT_FALSE(access.hasAccess(root.path()));
        EXPECT_TRUE(stored().empty());
    }
}

TEST_F(FolderAccessTest, SpellingsOfOneFolderAreTheSameFolder) {
    FolderAccess access = make();
    // The chooser answers with a spelling of its own; what counts is the folder.
    chooser->answer = [&](const FolderChoosing::Request &) {
        return std::optional<fs::path>(claude.string() + "/");
    };
    ASSERT_TRUE(access.requestAccess(claude.string() + "/", "Claude Code"));
    EXPECT_TRUE(access.hasAccess(claude));
    // ./x/../.claude// standardizes to .claude, while .claude2 shares only a prefix and is not
    // covered.
    EXPECT_TRUE(access.hasAccess(root.path() / "./x/../.claude//"));
    EXPECT_FALSE(access.hasAccess(root.path() / ".claude2"));
    EXPECT_EQ(stored(), (std::map<std::string, std::string>{{claude.string(), claude.string()}}))
        << "stored under the standardized path";

    // Worked example: /a/./b/../c/ drops the ., cancels b with .., and loses the trailing slash,
    // giving /a/c; the root keeps its one slash.
    EXPECT_EQ(FolderAccess::standardizedPath("/a/./b/../c/"), "/a/c");
    EXPECT_EQ(FolderAccess::standardizedPath("/"), "/");
}

TEST_F(FolderAccessTest, ARelaunchRestoresEveryFolderThatStillExists) {
    const fs::path codex = root.path() / ".codex";
    const fs::path settingsFile = root.path() / "settings.conf";
    {
        auto ini = std::make_shared<IniSettingsStore>(settingsFile);
        FolderAccess access(true, ini, chooser);
        ASSERT_TRUE(access.requestAccess(claude, "Claude Code"));
        ASSERT_TRUE(access.requestAccess(codex, "Codex"));
    }
    // codex exists only because requestAccess created it before the chooser opened; removing it
    // tests a grant whose folder is gone.
    fs::remove(codex);

    // The table goes through the preferences file, as across a real relaunch.
    auto ini = std::make_shared<IniSettingsStore>(settingsFile);
    FolderAccess access(true, ini, chooser);
    EXPECT_TRUE(access.hasAccess(claude)) << "open before the first connection attempt";
    EXPECT_FALSE(access.hasAccess(codex)) << "a folder that is gone is not open";
    EXPECT_EQ(ini->dictionary(FolderAccess::defaultsKey)->size(), 2) << "its entry stays";

    chooser->requests.clear();
    EXPECT_TRUE(access.requestAccess(codex, "Codex")) << "and it is simply asked for again";
    EXPECT_EQ(chooser->requests.size(), 1u);
    EXPECT_TRUE(access.hasAccess(codex));
}

TEST_F(FolderAccessTest, AStoredBookmarkInAnotherSpellingIsRenewedAndAForeignTableIgnored) {
    fs::create_directories(claude);
    // The stored bookmark spells the folder with a trailing /./, which loading must still resolve
    // to claude.
    store->setDictionary(FolderAccess::defaultsKey,
                         QVariantMap{{QString::fromStdString(claude.string()),
                                      QByteArray::fromStdString(claude.string() + "/./")}});
    {
        FolderAccess access = make();
        EXPECT_TRUE(access.hasAccess(claude));
        // Merely loading rewrote the entry in standardized form.
        EXPECT_EQ(stored(), (std::map<std::string, std::string>{{claude.string(), claude.string()}}));
    }

    // A table that is not one of bookmarks counts as empty; the next grant starts a new one.
    const fs::path codex = root.path() / ".codex";
    // The value is a QString, not a QByteArray, which makes the whole table foreign.
    store->setDictionary(FolderAccess::defaultsKey,
                         QVariantMap{{QString::fromStdString(claude.string()), QString("not a bookmark")}});
    FolderAccess access = make();
    EXPECT_FALSE(access.hasAccess(claude));
    ASSERT_TRUE(access.requestAccess(codex, "Codex"));
    // The new grant replaces the foreign table rather than adding to it, so only codex is left.
    EXPECT_EQ(stored(), (std::map<std::string, std::string>{{codex.string(), codex.string()}}));
}

TEST_F(FolderAccessTest, WithoutAChooserNoNewFolderIsGranted) {
    // With a null chooser no one can answer, so a request fails and nothing is written.
    FolderAccess access(true, store, nullptr);
    EXPECT_FALSE(access.requestAccess(claude, "Claude Code"));
    EXPECT_TRUE(stored().empty());
}

} // namespace
