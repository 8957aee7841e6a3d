/*
 * Tests choosing and running the command that opens the desktop's notification settings. The
 * chooser reads the desktop name through an injected environment lookup and checks executables
 * through an injected existence test, so each case fakes both. In every case here the result is
 * either setsid with -f and the desktop's own tool, or nothing. Opening hands the chosen path and
 * arguments to an injected runner and reports whether there was a command to run.
 */
#include "platform/notify/NotificationSettings.h"

#include <gtest/gtest.h>
#include <set>

using namespace pelimor::platform;

namespace {

TEST(NotificationSettingsTest, TheDesktopsOwnLauncherRunsDetached) {
    const std::vector<std::string> gnome = {"-f", "/usr/bin/gnome-control-center", "notifications"};
    const std::vector<std::string> plasma = {"-f", "/usr/bin/systemsettings", "kcm_notifications"};
    const std::vector<std::string> plasma5 = {"-f", "/usr/bin/systemsettings5", "kcm_notifications"};
    const std::set<std::string> allTools = {"/usr/bin/setsid", "/usr/bin/gnome-control-center",
                                            "/usr/bin/systemsettings", "/usr/bin/systemsettings5"};
    struct Case {
        const char *what;
        std::optional<std::string> desktop;
        std::set<std::string> installed;
        std::optional<std::vector<std::string>> arguments; // of setsid; none when nothing opens
    };
    // GNOME is recognised even when it is not the first name in the colon-separated desktop value.
    // The Plasma 6 tool is chosen when installed, and the version-5 tool when only it is present.
    // An unknown or unset desktop, a missing tool or a missing setsid gives nothing.
    const Case cases[] = {
        {"GNOME", "GNOME", allTools, gnome},
        {"Ubuntu's GNOME, named second", "ubuntu:GNOME", allTools, gnome},
        {"Plasma 6", "KDE", allTools, plasma},
        {"Plasma 5", "KDE", {"/usr/bin/setsid", "/usr/bin/systemsettings5"}, plasma5},
        {"GNOME without its control centre",
         "GNOME",
         {"/usr/bin/setsid", "/usr/bin/systemsettings"},
         std::nullopt},
        {"another desktop", "XFCE", allTools, std::nullopt},
        {"no desktop named", std::nullopt, allTools, std::nullopt},
        {"no setsid to detach with", "GNOME", {"/usr/bin/gnome-control-center"}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The environment lookup answers only XDG_CURRENT_DESKTOP, and every other name reads as
        // unset.
        const std::optional<SettingsCommand> command = chooseNotificationSettingsCommand(
            [&](const std::string &name) { return name == "XDG_CURRENT_DESKTOP" ? c.desktop : std::nullopt; },
            [&](const std::string &path) { return c.installed.contains(path); });
        if (!c.arguments) {
            EXPECT_EQ(command, std::nullopt);
            continue;
        }
        EXPECT_EQ(command, (SettingsCommand{"/usr/bin/setsid", *c.arguments}));
    }
}

TEST(NotificationSettingsTest, OpeningRunsTheCommandOnlyWhenThereIsOne) {
    std::vector<std::vector<std::string>> runs;
    // Records each call as its path followed by its arguments, so the single expected run shows
    // that the empty command ran nothing.
    const RunCommand run = [&](const std::string &path, const std::vector<std::string> &arguments) {
        std::vector<std::string> call = {path};
        call.insert(call.end(), arguments.begin(), arguments.end());
        runs.push_back(call);
    };
    EXPECT_FALSE(openNotificationSettings(run, std::nullopt));
    EXPECT_TRUE(openNotificationSettings(run, SettingsCommand{"/usr/bin/setsid", {"-f", "/usr/bin/x", "y"}}));
    EXPECT_EQ(runs, (std::vector<std::vector<std::string>>{{"/usr/bin/setsid", "-f", "/usr/bin/x", "y"}}));
}

} // namespace
