/*
 * Tests reading desktop entry files into DesktopApplication values (name, command, optional
 * TryExec path), collecting them from a list of folders, and building that folder list from the
 * XDG variables. The parsing test is a table of text and expected result, where nullopt means the
 * entry yields no application.
 */
#include "platform/desktop/DesktopApplications.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace pelimor::platform;
namespace fs = std::filesystem;

namespace {

TEST(DesktopApplications, ParsesTheMainGroupOfAnEntry) {
    struct Case {
        const char *what;
        const char *text;
        std::optional<DesktopApplication> application;
    };
    // From these cases: the name is the plain Name key, not a localized one such as Name[de]. The
    // command is Exec's first word, with quotes removed and with a leading env and its assignments
    // skipped. Only the [Desktop Entry] group counts. Hidden, NoDisplay, a Type other than
    // Application, a missing Exec or keys before any group header all give nullopt.
    const Case cases[] = {
        {"plain", "[Desktop Entry]\nType=Application\nName=Konsole\nName[de]=Konsole DE\nExec=konsole %U\n",
         DesktopApplication{"Konsole", "konsole", std::nullopt}},
        {"quoted path, TryExec, blanks around =",
         "# c\n[Desktop Entry]\nName = My Editor\nType=Application\nTryExec=/opt/ed/ed\n"
         "Exec=\"/opt/My Editor/ed\" --new-window %F\n",
         DesktopApplication{"My Editor", "/opt/My Editor/ed", "/opt/ed/ed"}},
        {"env and its assignments", "[Desktop Entry]\nType=Application\nName=Zed\nExec=env A=1 B=2 zed %U\n",
         DesktopApplication{"Zed", "zed", std::nullopt}},
        {"keys of other groups do not count",
         "[Desktop Entry]\nType=Application\nName=Code\nExec=code\n[Desktop Action "
         "new]\nName=New\nExec=other\n",
         DesktopApplication{"Code", "code", std::nullopt}},
        {"hidden", "[Desktop Entry]\nType=Application\nName=A\nExec=a\nHidden=true\n", std::nullopt},
        {"not shown in menus", "[Desktop Entry]\nType=Application\nName=A\nExec=a\nNoDisplay=true\n",
         std::nullopt},
        {"a link", "[Desktop Entry]\nType=Link\nName=A\nURL=https://example.org\n", std::nullopt},
        {"no Exec", "[Desktop Entry]\nType=Application\nName=A\n", std::nullopt},
        {"no group", "Type=Application\nName=A\nExec=a\n", std::nullopt},
    };
    for (const auto &c : cases) {
        // Labels any failure inside this iteration with the case's description.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parseDesktopEntry(c.text), c.application);
    }
}

// A file in an earlier folder replaces a file with the same relative name in a later one, even
// when it is Hidden. The hidden home kitty entry therefore removes the system one instead of
// falling back to it. A missing folder is skipped, a file in a subfolder is still read, and
// readme.txt is ignored. The expected order is mykonsole, then dolphin.
TEST(DesktopApplications, EarlierFoldersShadowTheSameFileID) {
    char pattern[] = "/tmp/pelimor-desktop-XXXXXX";
    // mkdtemp fills in the XXXXXX of pattern in place and creates a folder under that unique name.
    const fs::path root = mkdtemp(pattern);
    // Writes a minimal application entry whose Name and Exec are both name, creating parent
    // folders first, with any extra lines appended after them.
    const auto write = [&](const fs::path &relative, const std::string &name, const std::string &extra = "") {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative)
            << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << name << "\n"
            << extra;
    };
    write("home/apps/org.kde.konsole.desktop", "mykonsole");
    write("home/apps/kitty.desktop", "kitty", "Hidden=true\n"); // the user removed it
    write("system/apps/org.kde.konsole.desktop", "konsole");
    write("system/apps/kitty.desktop", "kitty");
    write("system/apps/kde/dolphin.desktop", "dolphin");
    write("system/apps/readme.txt", "notes");

    const auto applications =
        readDesktopApplications({root / "home/apps", root / "absent", root / "system/apps"});
    const std::vector<DesktopApplication> expected = {{"mykonsole", "mykonsole", std::nullopt},
                                                      {"dolphin", "dolphin", std::nullopt}};
    EXPECT_EQ(applications, expected);
    fs::remove_all(root);
}

// The folder list is XDG_DATA_HOME/applications, followed by each absolute XDG_DATA_DIRS entry
// plus /applications. In "/one:relative::/two", the relative entry and the empty one are dropped.
// An empty XDG_DATA_DIRS falls back to /usr/local/share and /usr/share.
TEST(DesktopApplications, FoldersFollowTheXDGVariables) {
    setenv("XDG_DATA_HOME", "/data/home", 1);
    setenv("XDG_DATA_DIRS", "/one:relative::/two", 1);
    EXPECT_EQ(applicationFolders(),
              (std::vector<fs::path>{"/data/home/applications", "/one/applications", "/two/applications"}));
    setenv("XDG_DATA_DIRS", "", 1);
    EXPECT_EQ(applicationFolders(),
              (std::vector<fs::path>{"/data/home/applications", "/usr/local/share/applications",
                                     "/usr/share/applications"}));
    // The variables are removed so later tests in the same process do not see them.
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_DATA_DIRS");
}

} // namespace
