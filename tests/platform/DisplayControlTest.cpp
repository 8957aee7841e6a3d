/*
 * Tests chooseDisplayControl, which picks the pair of commands that turns the screens off and back
 * on from the session's environment and from which tool executables exist. It takes both as
 * callbacks, so Session can stand in for a whole machine with a map of variables and a set of
 * paths. Each DisplayControl constant lists the off command first and the on command second. A
 * result of nullopt means no way to control the screens was found.
 */
#include "platform/display/DisplayControl.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace pelimor::platform;

namespace {

// An environment variable absent from the map comes back as nullopt. An executable exists only if
// its exact path is in the set.
struct Session {
    std::map<std::string, std::string> environment;
    std::set<std::string> executables;

    std::optional<DisplayControl> choose() const {
        return chooseDisplayControl(
            [this](const std::string &name) -> std::optional<std::string> {
                const auto found = environment.find(name);
                return found == environment.end() ? std::nullopt : std::optional(found->second);
            },
            [this](const std::string &path) { return executables.contains(path); });
    }
};

// All tools are at /usr/bin here; cases that need another location list their own paths.
const std::set<std::string> allTools{"/usr/bin/kscreen-doctor", "/usr/bin/busctl", "/usr/bin/gdbus",
                                     "/usr/bin/xset"};

const DisplayControl xset{{"/usr/bin/xset", {"dpms", "force", "off"}},
                          {"/usr/bin/xset", {"dpms", "force", "on"}}};
const DisplayControl kscreen{{"/usr/bin/kscreen-doctor", {"--dpms", "off"}},
                             {"/usr/bin/kscreen-doctor", {"--dpms", "on"}}};

TEST(DisplayControlTest, ChoosesTheSessionsOwnTool) {
    // Through busctl, PowerSaveMode is set to 3 to turn the screens off and to 0 to turn them on.
    const DisplayControl mutter{
        {"/usr/bin/busctl",
         {"--user", "set-property", "org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
          "org.gnome.Mutter.DisplayConfig", "PowerSaveMode", "i", "3"}},
        {"/usr/bin/busctl",
         {"--user", "set-property", "org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
          "org.gnome.Mutter.DisplayConfig", "PowerSaveMode", "i", "0"}}};
    // When gdbus is found only at /bin/gdbus, the chosen commands use that path.
    const DisplayControl mutterThroughGdbus{
        {"/bin/gdbus",
         {"call", "--session", "--dest", "org.gnome.Mutter.DisplayConfig", "--object-path",
          "/org/gnome/Mutter/DisplayConfig", "--method", "org.freedesktop.DBus.Properties.Set",
          "org.gnome.Mutter.DisplayConfig", "PowerSaveMode", "<int32 3>"}},
        {"/bin/gdbus",
         {"call", "--session", "--dest", "org.gnome.Mutter.DisplayConfig", "--object-path",
          "/org/gnome/Mutter/DisplayConfig", "--method", "org.freedesktop.DBus.Properties.Set",
          "org.gnome.Mutter.DisplayConfig", "PowerSaveMode", "<int32 0>"}}};

    struct Case {
        const char *name;
        Session session;
        std::optional<DisplayControl> expected;
    };
    // The desktop name decides the tool: KDE uses kscreen-doctor and GNOME uses the Mutter
    // property. XDG_CURRENT_DESKTOP may be a colon-separated list, as in "ubuntu:GNOME", but
    // "GNOME-Classic" is not GNOME. When the desktop's own tool is missing, KDE falls back to xset
    // and GNOME to gdbus. xset is used on X11 or with DISPLAY alone. It is not used under another
    // Wayland compositor or in a tty session, where DISPLAY does not name the screen.
    const Case cases[] = {
        {"KDE on Wayland",
         {{{"XDG_CURRENT_DESKTOP", "KDE"}, {"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}},
          allTools},
         kscreen},
        {"KDE on X11 without kscreen-doctor",
         {{{"XDG_CURRENT_DESKTOP", "KDE"}, {"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}},
          {"/usr/bin/busctl", "/usr/bin/xset"}},
         xset},
        {"Ubuntu's GNOME on Wayland",
         {{{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
          allTools},
         mutter},
        {"GNOME without busctl",
         {{{"XDG_CURRENT_DESKTOP", "GNOME"}, {"XDG_SESSION_TYPE", "wayland"}},
          {"/bin/gdbus", "/usr/bin/xset"}},
         mutterThroughGdbus},
        {"Xfce on X11", {{{"XDG_CURRENT_DESKTOP", "XFCE"}, {"XDG_SESSION_TYPE", "x11"}}, allTools}, xset},
        {"bare X server with only DISPLAY", {{{"DISPLAY", ":1"}}, allTools}, xset},
        {"another Wayland compositor: XWayland's DISPLAY is not the screen",
         {{{"XDG_CURRENT_DESKTOP", "sway"}, {"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":0"}}, allTools},
         std::nullopt},
        {"text console with a forwarded DISPLAY",
         {{{"XDG_SESSION_TYPE", "tty"}, {"DISPLAY", "localhost:10.0"}}, allTools},
         std::nullopt},
        {"no graphical session", {{}, allTools}, std::nullopt},
        {"GNOME-Classic is not GNOME by name alone",
         {{{"XDG_CURRENT_DESKTOP", "GNOME-Classic"}, {"XDG_SESSION_TYPE", "wayland"}}, allTools},
         std::nullopt},
        {"X11 without xset",
         {{{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, {"/usr/bin/busctl"}},
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.session.choose(), c.expected);
    }
}

// With only DISPLAY set and nothing found, xset is the only tool looked for. It is looked for in
// three fixed folders, in this order. PATH is never consulted, and reading it fails the test.
TEST(DisplayControlTest, LooksOnlyInTheSystemFolders) {
    std::vector<std::string> looked;
    chooseDisplayControl(
        [](const std::string &name) -> std::optional<std::string> {
            if (name == "DISPLAY") {
                return ":0";
            }
            if (name == "PATH") {
                ADD_FAILURE() << "PATH must not be read";
            }
            return std::nullopt;
        },
        [&](const std::string &path) {
            looked.push_back(path);
            return false;
        });
    EXPECT_EQ(looked, (std::vector<std::string>{"/usr/bin/xset", "/bin/xset", "/usr/local/bin/xset"}));
}

} // namespace
