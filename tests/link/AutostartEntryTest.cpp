/*
 * Tests the autostart entry in temporary folders. It checks where the entry's folder lies under
 * XDG_CONFIG_HOME, and that switching on writes a desktop entry readable by all but writable only
 * by its owner while switching off removes it. It also checks which existing files count as on,
 * how the Exec line quotes reserved characters, and that unwritable places throw FileError. Each
 * test or case makes its own TempFolder, and ScopedEnvironment sets a variable only for its own
 * scope.
 */
#include "platform/desktop/AutostartEntry.h"

#include "platform/fs/AtomicFile.h"
#include "platform/paths/UserFolders.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

using namespace pelimor::platform;
using pelimor::testing::ScopedEnvironment;
using pelimor::testing::TempFolder;

namespace {

namespace fs = std::filesystem;

constexpr const char *fileName = "studio.marblequiver.pelimor.desktop";
// Ownership is judged against this exact path, so the "pelimor-old" case below must not match it
// by prefix.
constexpr const char *executable = "/usr/local/bin/pelimor";

TEST(AutostartEntryTest, TheFolderFollowsXdgConfigHomeWhenItIsAbsolute) {
    TempFolder config;
    {
        ScopedEnvironment env("XDG_CONFIG_HOME", config.path().string());
        EXPECT_EQ(AutostartEntry::defaultFolder(), config.path() / "autostart");
    }
    // An empty or relative value is ignored and the folder falls back to the home directory's
    // .config/autostart, just as when the variable is unset.
    for (const char *value : {"", "relative/config"}) {
        SCOPED_TRACE(value);
        ScopedEnvironment env("XDG_CONFIG_HOME", std::string(value));
        EXPECT_EQ(AutostartEntry::defaultFolder(), realHomeDirectory() / ".config/autostart");
    }
    // std::nullopt unsets the variable for this scope rather than setting it empty.
    ScopedEnvironment unset("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(AutostartEntry::defaultFolder(), realHomeDirectory() / ".config/autostart");
}

TEST(AutostartEntryTest, SwitchingOnWritesTheEntryAndOffRemovesIt) {
    TempFolder config;
    // Must be in place before the constructor below, which takes its folder from defaultFolder().
    ScopedEnvironment env("XDG_CONFIG_HOME", config.path().string());
    AutostartEntry entry(AutostartEntry::defaultFolder(), fileName, "Pelimor", executable);
    EXPECT_FALSE(entry.isEnabled());

    entry.setEnabled(true);
    EXPECT_TRUE(entry.isEnabled());
    const fs::path file = config.path() / "autostart" / fileName;
    // The whole file is compared, so the key order and the trailing newline are part of what is
    // tested.
    EXPECT_EQ(readRegularFile(file), "[Desktop Entry]\nType=Application\nName=Pelimor\n"
                                     "Exec=/usr/local/bin/pelimor\nTerminal=false\n");
    // Masking with perms::all drops the file-type bits, leaving the expected mode 0644.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    entry.setEnabled(true);
    EXPECT_TRUE(entry.isEnabled()) << "switching on twice keeps it on";

    entry.setEnabled(false);
    EXPECT_FALSE(entry.isEnabled());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_NO_THROW(entry.setEnabled(false)) << "already off";
    // Zero entries means the entry is gone and no temporary file from the write is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(config.path() / "autostart"), {}), 0)
        << "no temporary file left behind";
}

TEST(AutostartEntryTest, OnlyOurVisibleEntryCountsAsOn) {
    struct Case {
        const char *name;
        const char *text;
        bool enabled;
        bool keptBySwitchingOff; ///< not ours: switching off leaves the file
    };
    // Each case expects on only when the [Desktop Entry] group's Exec runs our executable, with or
    // without quotes or arguments, and Hidden is not true in that group. Switching off deletes
    // only files that are ours, including our own hidden entry.
    const Case cases[] = {
        {"hidden by the session's settings",
         "[Desktop Entry]\nType=Application\nName=Pelimor\nExec=/usr/local/bin/pelimor\nHidden=true\n", false,
         false},
        {"another program under our name",
         "[Desktop Entry]\nType=Application\nName=Pelimor\nExec=/usr/bin/other\n", false, true},
        {"a program whose path only starts like ours",
         "[Desktop Entry]\nType=Application\nExec=/usr/local/bin/pelimor-old\n", false, true},
        {"no Exec", "[Desktop Entry]\nType=Application\nName=Pelimor\n", false, true},
        {"Exec and Hidden only outside the main group",
         "[Other]\nExec=/usr/local/bin/pelimor\n[Desktop Entry]\nExec=/usr/bin/other\n", false, true},
        {"ours with arguments, Hidden set elsewhere",
         "[Desktop Entry]\nExec=/usr/local/bin/pelimor --quiet\nHidden=false\n[Extra]\nHidden=true\n", true,
         false},
        {"ours, quoted", "[Desktop Entry]\nExec=\"/usr/local/bin/pelimor\"\n", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case keeps one case's file from leaking into the next.
        TempFolder folder;
        AutostartEntry entry(folder.path(), fileName, "Pelimor", executable);
        TempFolder::write(entry.path(), c.text);
        EXPECT_EQ(entry.isEnabled(), c.enabled);
        entry.setEnabled(false);
        EXPECT_EQ(fs::exists(entry.path()), c.keptBySwitchingOff);
        EXPECT_FALSE(entry.isEnabled());
        entry.setEnabled(true);
        EXPECT_TRUE(entry.isEnabled()) << "switching on replaces whatever was there";
    }
}

TEST(AutostartEntryTest, PathsWithReservedCharactersAreQuotedAsSessionsReadThem) {
    // Exec's quoting escapes '"', '`', '$' and '\' inside double quotes, and the file escapes every
    // backslash once more; '%' starts a field code unless doubled.
    struct Case {
        const char *path;
        const char *exec; ///< the line as it stands in the file
    };
    // Worked example: a '"' in the path becomes \" inside the quotes, and the file doubles that
    // backslash, giving \\". The '%' path needs no quotes and only becomes %%.
    const Case cases[] = {
        {"/opt/My Apps/pelimor", R"(Exec="/opt/My Apps/pelimor")"},
        {R"(/opt/a"quote/pelimor)", R"(Exec="/opt/a\\"quote/pelimor")"},
        {"/opt/$HOME/pelimor", R"(Exec="/opt/\\$HOME/pelimor")"},
        {"/opt/tick`s/pelimor", R"(Exec="/opt/tick\\`s/pelimor")"},
        {R"(/opt/back\slash/pelimor)", R"(Exec="/opt/back\\\\slash/pelimor")"},
        {"/opt/semi;colon/pelimor", R"(Exec="/opt/semi;colon/pelimor")"},
        {"/opt/100%/pelimor", "Exec=/opt/100%%/pelimor"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        TempFolder folder;
        AutostartEntry entry(folder.path(), fileName, "Pelimor", c.path);
        entry.setEnabled(true);
        const auto text = readRegularFile(entry.path());
        ASSERT_TRUE(text);
        // Surrounding newlines make the match cover the whole Exec line, not a fragment of it.
        EXPECT_NE(text->find(std::string("\n") + c.exec + "\n"), std::string::npos) << *text;
        EXPECT_TRUE(entry.isEnabled());
        // Another executable reading the same file sees it as off, so the quoted and escaped Exec
        // really decodes back to c.path.
        EXPECT_FALSE(AutostartEntry(folder.path(), fileName, "Pelimor", "/opt/other").isEnabled());
    }
}

TEST(AutostartEntryTest, AFolderThatCannotBeWrittenGivesAnError) {
    TempFolder config;
    // A file where the folder should be: refused even to root, unlike a folder's permission bits.
    TempFolder::write(config.path() / "autostart", "not a folder");
    AutostartEntry entry(config.path() / "autostart", fileName, "Pelimor", executable);
    try {
        entry.setEnabled(true);
        FAIL() << "no error";
    } catch (const FileError &error) {
        // The message must name the folder that could not be written.
        EXPECT_NE(std::string(error.what()).find((config.path() / "autostart").string()), std::string::npos)
            << error.what();
    }
    EXPECT_FALSE(entry.isEnabled());
    EXPECT_EQ(readRegularFile(config.path() / "autostart"), "not a folder") << "nothing was overwritten";

    // A path that no entry can hold is refused before anything is written.
    AutostartEntry broken(config.path() / "other", fileName, "Pelimor", "/opt/line\nbreak/pelimor");
    EXPECT_THROW(broken.setEnabled(true), FileError);
    // The parent folder of the refused entry is not even created.
    EXPECT_FALSE(fs::exists(config.path() / "other"));
}

} // namespace
