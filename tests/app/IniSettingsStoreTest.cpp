/*
 * Exercises the INI settings store on real files in temporary folders. It covers where each
 * edition's file lives, how hand-written and self-written files read back through the typed
 * readers, and that the bytes match what QSettings itself writes. A file that fails to parse reads
 * as empty and is set aside only once something is written, and a write keeps keys changed on disk
 * since the file was read. A file or link owned by another user in a shared sticky folder is
 * neither read nor written, and the refusal is checked in the captured system log. Qt keeps what
 * it parsed of a path for the life of the process, so several tests read back from a fresh path or
 * a copy.
 */
#include "PelimorApp/IniSettingsStore.h"
#include "platform/log/SystemLog.h"
#include "tests/support/OtherUserProgram.h"
#include "tests/support/TempFolder.h"

#include <QSettings>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

using namespace pelimor;
using pelimor::platform::capturedSystemLog;
using pelimor::platform::clearCapturedSystemLog;
using pelimor::platform::setSystemLogCapture;
using pelimor::testing::OtherUserProgram;
using pelimor::testing::TempFolder;

namespace {

// Reads the file as raw bytes so tests compare exact contents; a file that cannot be opened gives
// an empty string, since the stream has nothing to insert.
std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    // Any previous value is saved before the overwrite (the 1 forces replacement), so the
    // destructor can put it back.
    ScopedEnvironment(const char *name, const std::string &value) : name_(name) {
        if (const char *old = std::getenv(name)) {
            old_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    // Restores the saved value, or unsets the variable when it had none at construction.
    ~ScopedEnvironment() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Points at the caller's string, which must outlive the object, as the string literals passed
    // here do.
    const char *name_;
    // Empty when the variable was unset at construction, which tells the destructor to unset
    // rather than restore.
    std::optional<std::string> old_;
};

// Counts only the folder's top-level entries whose name contains '.unreadable-', the names the
// corrupt-file test expects a set-aside file to carry.
int setAsideCount(const std::filesystem::path &folder) {
    int count = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        // The comparison adds 1 for a match and 0 otherwise.
        count += entry.path().filename().string().find(".unreadable-") != std::string::npos;
    }
    return count;
}

} // namespace

TEST(IniSettingsStore, EachEditionHasItsFileInTheConfigurationFolder) {
    TempFolder config;
    // XDG_CONFIG_HOME points at the temporary folder, so defaultPath must resolve under it, as
    // '<id>.conf' with no subfolder.
    ScopedEnvironment xdg("XDG_CONFIG_HOME", config.path().string());
    EXPECT_EQ(IniSettingsStore::defaultPath("studio.marblequiver.pelimor"),
              config.path() / "studio.marblequiver.pelimor.conf");
    EXPECT_EQ(IniSettingsStore::defaultPath("studio.marblequiver.pelimor.appstore"),
              config.path() / "studio.marblequiver.pelimor.appstore.conf");
}

TEST(IniSettingsStore, AFileWrittenByHandReadsThroughTheTypedReaders) {
    TempFolder folder;
    const auto path = folder.path() / "settings.conf";
    // '@Invalid()' is how QSettings writes an invalid value; the comma list and the single word
    // check how text becomes arrays.
    TempFolder::write(path, "[General]\nbatteryFloor=35\nagentOn=true\nwaitingGrace=900.5\n"
                            "noWakeAgents=aider, codex\nsetupDismissed=claude\nhooksVerified=@Invalid()\n"
                            "appearance=dark\nmanualUntil=1780000000.5\n");
    const IniSettingsStore store(path);
    EXPECT_FALSE(store.unreadable());
    EXPECT_EQ(store.integer("batteryFloor"), 35);
    EXPECT_TRUE(store.boolean("agentOn"));
    EXPECT_EQ(store.number("waitingGrace"), 900.5);
    // The unquoted comma list splits into two items, and the space after the comma is dropped.
    EXPECT_EQ(store.stringArray("noWakeAgents"), (std::vector<std::string>{"aider", "codex"}));
    // A value without commas still reads as a one-element array.
    EXPECT_EQ(store.stringArray("setupDismissed"), std::vector<std::string>{"claude"});
    EXPECT_TRUE(store.contains("hooksVerified"));
    // The invalid value counts as present but reads as an empty array.
    EXPECT_EQ(store.stringArray("hooksVerified"), std::vector<std::string>{});
    EXPECT_EQ(store.string("appearance"), "dark");
    // A date is read from a plain number of seconds, fraction included.
    EXPECT_EQ(store.date("manualUntil"), Date{1780000000.5});
    EXPECT_FALSE(store.contains("manualStartedAt"));
}

TEST(IniSettingsStore, WritesCreateTheFolderAndSurviveInAnotherReader) {
    TempFolder folder;
    // Two missing folder levels check that writing creates the whole parent path.
    const auto path = folder.path() / "new" / "folder" / "settings.conf";
    {
        IniSettingsStore store(path);
        // An empty array must come back as empty from a fresh reader.
        store.setStringArray("noWakeAgents", {});
        store.setStringArray("hooksVerified", {"claude"});
        store.setDictionary("hooksWrittenAt", QVariantMap{{"claude", 1780000000.25}});
        store.setDate("manualUntil", Date{1780000000.5});
        store.setBool("agentOn", false);
        // The sync inside the block flushes the file before the store is destroyed and the file is
        // checked.
        store.sync();
    }
    ASSERT_TRUE(std::filesystem::exists(path));
    // A copy under another name is read from disk, not from this process's cache of the file.
    const auto copy = folder.path() / "copy.conf";
    std::filesystem::copy_file(path, copy);
    const IniSettingsStore reader(copy);
    EXPECT_EQ(reader.stringArray("noWakeAgents"), std::vector<std::string>{});
    EXPECT_EQ(reader.stringArray("hooksVerified"), std::vector<std::string>{"claude"});
    const auto written = reader.dictionary("hooksWrittenAt");
    ASSERT_TRUE(written.has_value());
    // The nested map value must come back typed as a number after its round trip through text.
    EXPECT_TRUE(SettingsStore::isNumber(written->value("claude")));
    EXPECT_EQ(written->value("claude").toDouble(), 1780000000.25);
    EXPECT_EQ(reader.date("manualUntil"), Date{1780000000.5});
    EXPECT_TRUE(reader.contains("agentOn"));
    EXPECT_FALSE(reader.boolean("agentOn"));
}

TEST(IniSettingsStore, AnUnreadableFileIsEmptyAndGoesAsideOnlyWhenSomethingIsWritten) {
    // The malformed section header makes the file fail to parse; both halves write these same
    // bytes, so each starts from the same corrupt file.
    const std::string corrupt = "batteryFloor=50\n[Gen\x01eral\nagentOn=true\n";
    {
        // The read-only half has its own folder, so the second half's path is one Qt has not
        // cached.
        TempFolder folder;
        const auto path = folder.path() / "settings.conf";
        TempFolder::write(path, corrupt);
        IniSettingsStore store(path);
        EXPECT_TRUE(store.unreadable());
        EXPECT_FALSE(store.contains("batteryFloor")) << "nothing of a file that failed to parse is trusted";
        // A sync with nothing changed must neither rewrite nor move the file.
        store.sync();
        EXPECT_EQ(readFile(path), corrupt) << "reading and syncing alone leave it untouched";
        EXPECT_EQ(setAsideCount(folder.path()), 0);
    }
    // Qt keeps what it read of a file for the life of the process, so the write is tried on a file
    // this process has not opened yet, as the application's one store would meet it.
    TempFolder folder;
    const auto path = folder.path() / "settings.conf";
    TempFolder::write(path, corrupt);
    IniSettingsStore store(path);
    // This first write is what sets the corrupt file aside and starts a new file holding only the
    // written key.
    store.setBool("agentOn", false);
    store.sync();
    // Once written, the file on disk is the store's own, so it is no longer reported unreadable.
    EXPECT_FALSE(store.unreadable());
    EXPECT_EQ(setAsideCount(folder.path()), 1);
    const std::string fresh = readFile(path);
    EXPECT_NE(fresh.find("agentOn=false"), std::string::npos) << fresh;
    EXPECT_EQ(fresh.find("batteryFloor"), std::string::npos) << "nothing of the old file is carried over";
}

TEST(IniSettingsStore, WritesTheSameFileQtsOwnWriterWrites) {
    TempFolder folder;
    const auto ours = folder.path() / "ours.conf";
    const auto qts = folder.path() / "qts.conf";
    // Applies the same values through whichever setter is passed, so both files get the same calls
    // in the same order; the last key and value carry a slash, an equals sign, quotes, a comma and
    // a semicolon to compare escaping.
    const auto fill = [](auto &&set) {
        set("batteryFloor", QVariant(qlonglong(35)));
        set("noWakeAgents", QVariant(QStringList{"aider", "codex"}));
        set("hooksWrittenAt", QVariant(QVariantMap{{"claude", 1780000000.25}}));
        set("appearance", QVariant(QStringLiteral("dark")));
        set("manualUntil", QVariant(1780000000.5));
        set("odd key/with=signs", QVariant(QStringLiteral("a \"quoted\", value;")));
    };
    {
        IniSettingsStore store(ours);
        fill([&](const char *key, const QVariant &value) { store.setValue(key, value); });
        store.sync();
    }
    {
        // QSettings writes its file when destroyed at the end of this block, so no explicit sync
        // is needed before the comparison.
        QSettings qt(QString::fromStdString(qts.string()), QSettings::IniFormat);
        fill([&](const char *key, const QVariant &value) { qt.setValue(key, value); });
    }
    // The two files must match byte for byte.
    EXPECT_EQ(readFile(ours), readFile(qts));
}

// The file may have been changed by somebody else since it was read (a person with an editor, say):
// the next write keeps their keys, and this store's own changes win where both changed a key.
TEST(IniSettingsStore, AWriteKeepsWhatWasChangedInTheFileMeanwhile) {
    TempFolder folder;
    const auto path = folder.path() / "settings.conf";
    TempFolder::write(path, "[General]\nbatteryFloor=35\nagentOn=true\n");
    IniSettingsStore store(path);
    // The file is rewritten after the store read it: batteryFloor goes from 35 to 40 and
    // logHookEvents is added, while the store itself changes only agentOn.
    TempFolder::write(path, "[General]\nbatteryFloor=40\nagentOn=true\nlogHookEvents=true\n");
    store.setBool("agentOn", false);
    store.sync();
    const IniSettingsStore reader(path);
    // 40 comes from the file as it was at write time, not the 35 the store first read.
    EXPECT_EQ(reader.integer("batteryFloor"), 40);
    EXPECT_TRUE(reader.boolean("logHookEvents"));
    EXPECT_FALSE(reader.boolean("agentOn"));
    EXPECT_FALSE(store.boolean("agentOn"));
    // The writing store now reads the merged file, including a key it never set.
    EXPECT_TRUE(store.boolean("logHookEvents")) << "what the write found is what the store now reads";
}

// The configuration folder may be shared and sticky (an XDG_CONFIG_HOME under /tmp): a link another
// user put at the file's name must not turn the write onto the file it names, which is ours to
// lose. The kernel's protected-symlinks rule would refuse to follow it; so does the store, naming
// it. A link of our own is followed, as the user made it.
TEST(IniSettingsStore, ALinkAtTheFilesNameIsFollowedOnlyAsTheKernelWould) {
    // lchown to another user's uid needs root.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a link to another user";
    }
    TempFolder folder;
    const auto shared = folder.path() / "shared";
    std::filesystem::create_directory(shared);
    // World-writable with the sticky bit, as /tmp is; this is the kind of folder the kernel's
    // protected-symlinks rule covers.
    std::filesystem::permissions(shared, std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    const auto victim = folder.path() / "victim";
    const std::string precious = "[General]\nkeep=me\n";
    TempFolder::write(victim, precious);
    const auto path = shared / "studio.marblequiver.pelimor.conf";
    std::filesystem::create_symlink(victim, path);

    // linkOwner is set on the link itself; followed says whether the write should land in the
    // victim file.
    struct Case {
        const char *name;
        uid_t linkOwner;
        bool followed;
    };
    // The same link serves both cases: each case rewrites the victim and changes only who owns the
    // link.
    for (const Case &c :
         {Case{"another user's link", 65534, false}, Case{"our own link", ::geteuid(), true}}) {
        SCOPED_TRACE(c.name);
        TempFolder::write(victim, precious);
        // lchown changes the owner of the link, not of the file it names; -1 leaves the group as
        // it is.
        ASSERT_EQ(::lchown(path.c_str(), c.linkOwner, static_cast<gid_t>(-1)), 0);
        // Capture is switched on and emptied before the store exists, so the log holds only this
        // case's lines.
        setSystemLogCapture(true);
        clearCapturedSystemLog();
        {
            IniSettingsStore store(path);
            store.setBool("agentOn", true);
            store.sync();
            // The value reads back from memory even when the save is refused.
            EXPECT_TRUE(store.boolean("agentOn"));
        }
        const std::string log = capturedSystemLog();
        setSystemLogCapture(false);
        EXPECT_TRUE(std::filesystem::is_symlink(path)) << "the link itself is left as it is";
        EXPECT_EQ(std::filesystem::read_symlink(path), victim);
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(shared)) {
            names.push_back(entry.path().filename().string());
        }
        // Only the link remains, so the write attempt left no temporary or set-aside file.
        EXPECT_EQ(names, std::vector<std::string>{path.filename().string()}) << "no file left beside it";
        if (c.followed) {
            EXPECT_EQ(log, "");
            EXPECT_NE(readFile(victim).find("agentOn=true"), std::string::npos) << readFile(victim);
            // A followed write merges into the victim and keeps its existing key.
            EXPECT_NE(readFile(victim).find("keep=me"), std::string::npos) << "the rest of the file kept";
        } else {
            EXPECT_EQ(readFile(victim), precious) << "the file the link names is untouched";
            EXPECT_NE(log.find("could not save settings"), std::string::npos) << log;
            // The refusal names the link's path.
            EXPECT_NE(log.find("refusing to follow link " + path.string()), std::string::npos) << log;
        }
    }
}

// What another user put at the settings file's name in a shared sticky folder (a link to a file of
// theirs, or a plain file) holds settings they chose: it is read by the rule the write keeps, so the
// application runs on its built-in settings, says which file it did not use and why, and leaves the
// file as it is.
TEST(IniSettingsStore, AnotherUsersFileOrLinkAtTheNameInASharedFolderIsNeitherReadNorWritten) {
    // unavailable() gives a reason when no program can run as another user; the skip prints it.
    if (const auto reason = OtherUserProgram::unavailable()) {
        GTEST_SKIP() << *reason;
    }
    const std::string theirs = "[General]\nbatteryFloor=90\nagentOn=true\nlidClosedMode=true\n";
    struct Case {
        const char *name;
        bool link;
        const char *refusal;
    };
    for (const Case &c : {Case{"a link of theirs", true, "refusing to follow link "},
                          Case{"a plain file of theirs", false, "refusing to use "}}) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto shared = OtherUserProgram::sharedFolderIn(folder.path());
        const auto path = shared / "studio.marblequiver.pelimor.conf";
        // For a link, their file sits beside the name and the link is placed at the name;
        // otherwise their file is at the name itself.
        const auto target = c.link ? shared / "theirs.conf" : path;
        std::vector<std::string> arguments = {target.string(), theirs};
        if (c.link) {
            arguments.push_back(path.string());
        }
        // The helper places the file, and the link if asked, as the other user and prints 'placed'
        // when done; reading that line is what orders the store's open after it.
        OtherUserProgram other(OtherUserProgram::placeFileAndLink, arguments);
        ASSERT_EQ(other.readLine(), "placed");
        // Taken now so the end can check that nothing new was left in the folder.
        const auto entriesBefore =
            std::distance(std::filesystem::directory_iterator(shared), std::filesystem::directory_iterator());

        setSystemLogCapture(true);
        clearCapturedSystemLog();
        {
            IniSettingsStore store(path);
            // A refused file is not moved aside, so unreadable stays false even though nothing was
            // read.
            EXPECT_FALSE(store.unreadable()) << "not set aside: it is not ours to move";
            EXPECT_FALSE(store.contains("batteryFloor"));
            // Reads false, not their true: none of their settings are used.
            EXPECT_FALSE(store.boolean("agentOn"));
            EXPECT_FALSE(store.contains("lidClosedMode"));
            store.setBool("agentOn", false);
            store.sync();
            // The refused save still keeps the value in memory.
            EXPECT_FALSE(store.boolean("agentOn"));
        }
        const std::string log = capturedSystemLog();
        setSystemLogCapture(false);
        // The read refusal and the write refusal both carry the same reason text and the path.
        EXPECT_NE(log.find("Pelimor: did not read the settings from " + path.string() + ": " + c.refusal +
                           path.string() +
                           ": it belongs to another user in a shared folder; the built-in settings are used"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Pelimor: could not save settings to " + path.string() + ": " + c.refusal),
                  std::string::npos)
            << log;
        EXPECT_EQ(readFile(target), theirs) << "their file is left as it is";
        // The name is still a link exactly in the link case.
        EXPECT_EQ(c.link, std::filesystem::is_symlink(path));
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        // The file keeps its owner.
        EXPECT_EQ(st.st_uid, OtherUserProgram::uid());
        EXPECT_EQ(
            std::distance(std::filesystem::directory_iterator(shared), std::filesystem::directory_iterator()),
            entriesBefore)
            << "nothing left beside it";
    }

    // A file of our own in such a folder is read as always.
    TempFolder folder;
    const auto shared = folder.path() / "shared";
    std::filesystem::create_directory(shared);
    std::filesystem::permissions(shared, std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    const auto path = shared / "studio.marblequiver.pelimor.conf";
    TempFolder::write(path, theirs);
    // The same sticky folder with a file the test owns is read normally, so the refusal depends on
    // the owner and not on the folder alone.
    EXPECT_EQ(IniSettingsStore(path).integer("batteryFloor"), 90);
}

// Qt's working copies live only while it reads or formats them: a copy of Pelimor that is killed,
// as at the end of a session, leaves nothing of its settings in the temporary folder.
TEST(IniSettingsStore, NothingIsLeftInTheTemporaryFolderBetweenReadsAndWrites) {
    TempFolder folder;
    TempFolder temporary;
    // TMPDIR is saved and pointed at an empty folder, so any working file Qt leaves would show up
    // there.
    const std::optional<std::string> before =
        std::getenv("TMPDIR") != nullptr ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
    ::setenv("TMPDIR", temporary.path().c_str(), 1);
    const auto path = folder.path() / "settings.conf";
    {
        // The temporary stream closes at the end of this statement, flushing the file before the
        // store opens it.
        std::ofstream(path) << "[General]\nagentOn=true\n";
        IniSettingsStore store(path);
        EXPECT_TRUE(store.boolean("agentOn"));
        EXPECT_TRUE(std::filesystem::is_empty(temporary.path())) << "after reading";
        store.setBool("agentOn", false);
        store.setStringArray("hooksVerified", {"claude"});
        store.sync();
        EXPECT_TRUE(std::filesystem::is_empty(temporary.path())) << "after writing";
        EXPECT_FALSE(store.boolean("agentOn"));
        EXPECT_EQ(store.stringArray("hooksVerified"), std::vector<std::string>{"claude"});
    }
    // TMPDIR is restored before the last reader, which then shows the write reached the real file.
    before ? ::setenv("TMPDIR", before->c_str(), 1) : ::unsetenv("TMPDIR");
    const IniSettingsStore reader(path);
    EXPECT_FALSE(reader.boolean("agentOn"));
    EXPECT_EQ(reader.stringArray("hooksVerified"), std::vector<std::string>{"claude"});
}
