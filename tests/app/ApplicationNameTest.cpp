/*
 * Checks applicationName, which names a process by the desktop entry that runs its executable. An
 * entry matches by its program or by the program it tries. Interpreters, system services and
 * helpers, unknown programs and unreadable processes give no name.
 */
#include "PelimorApp/ApplicationName.h"
#include "platform/proc/FakeProcessTable.h"

#include <gtest/gtest.h>

using namespace pelimor;

TEST(ApplicationName, IsTheDesktopEntryOfTheProgramUnlessTheSystemOrALauncherRunsIt) {
    const std::vector<platform::DesktopApplication> applications = {
        {.name = "Firefox", .program = "/usr/bin/firefox"},
        {.name = "Videos", .program = "totem", .tryExec = std::string("/usr/bin/totem-player")},
        {.name = "Backup", .program = "python3"},
        {.name = "Login", .program = "/usr/lib/systemd/systemd-logind"},
    };
    struct Case {
        const char *name;
        std::optional<std::string> executable;
        std::optional<std::string> expected;
    };
    // Firefox's entry names /usr/bin/firefox, yet /usr/lib/firefox/firefox still matches, so the
    // file name counts, not the folder; python3 matches Backup the same way and still gives no
    // name.
    const Case cases[] = {
        {"an entry's program, found under another path", "/usr/lib/firefox/firefox", "Firefox"},
        {"an entry's program by name", "/usr/bin/totem", "Videos"},
        {"the program an entry tries", "/opt/totem/totem-player", "Videos"},
        {"no entry", "/usr/bin/mpv", std::nullopt},
        {"an interpreter an entry happens to run", "/usr/bin/python3", std::nullopt},
        {"a system service, even with an entry", "/usr/lib/systemd/systemd-logind", std::nullopt},
        {"a system helper", "/usr/libexec/gsd-power", std::nullopt},
        {"unreadable", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform::FakeProcessTable table;
        // Every case uses pid 10 in a fresh table, so only the executable differs; a missing
        // executable stands for the unreadable case.
        table.add(10, {.executable = c.executable});
        EXPECT_EQ(applicationName(10, table, applications), c.expected);
    }
}
