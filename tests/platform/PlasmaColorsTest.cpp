// Plasma's panel colours: the desktop theme's own where it has them, else the colour scheme's, read as
// KDE cascades its files.

#include "platform/desktop/PlasmaColors.h"
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace pelimor::platform;
using pelimor::testing::TempFolder;

namespace {

/// Sets or unsets a variable for one scope.
class Variable {
public:
    // Saves any previous value before changing it so the destructor can put it back; a null value
    // unsets the variable instead of setting it.
    Variable(const char *name, const char *value) : name_(name) {
        if (const char *old = std::getenv(name)) {
            old_ = old;
        }
        value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // Restores the saved value, or unsets the name if it had none, so each test leaves the
    // environment as it found it.
    ~Variable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    // Holds the caller's pointer, so the name must outlive the object; string literals are used
    // here.
    const char *name_;
    // Empty when the variable was unset at construction.
    std::optional<std::string> old_;
};

// Three decimal components from 0 to 255 are accepted, with optional spaces and an ignored fourth
// alpha value. So is # followed by six hex digits in either case. Any other component count, an
// out-of-range or empty field, trailing characters, a short or non-hex form, or a name gives no
// colour.
TEST(PlasmaColors, ColourValuesAsKdeWritesThem) {
    const struct {
        const char *value;
        std::optional<RgbColor> colour;
    } cases[] = {
        {"35,38,41", RgbColor{35, 38, 41}},
        {" 252, 252, 252 ", RgbColor{252, 252, 252}},
        {"35,38,41,128", RgbColor{35, 38, 41}}, // with alpha
        {"#eff0f1", RgbColor{0xef, 0xf0, 0xf1}},
        {"#EFF0F1", RgbColor{0xef, 0xf0, 0xf1}},
        {"35,38", std::nullopt},
        {"35,38,41,1,2", std::nullopt},
        {"35,38,256", std::nullopt},
        {"35,-1,41", std::nullopt},
        {"35,,41", std::nullopt},
        {"35,38,41x", std::nullopt},
        {"#eff0f", std::nullopt},
        {"#eff0fg", std::nullopt},
        {"white", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(kdeColor(c.value), c.colour);
    }
}

TEST(PlasmaColors, ValuesAreFoundInTheirOwnGroupOnly) {
    // Group headers and keys may carry a [$i] marker, and spaces may surround the key and the
    // equals sign. Colors:Window:Inactive is a different group, so its 4,4,4 is never read for
    // Colors:Window.
    const std::string text = "# Plasma\n"
                             "[Colors:View]\nForegroundNormal=1,1,1\n\n"
                             "[Colors:Window][$i]\n  ForegroundInactive=2,2,2\nForegroundNormal[$i] = 3,3,3\n"
                             "[Colors:Window:Inactive]\nForegroundNormal=4,4,4\n";
    EXPECT_EQ(kdeglobalsValue(text, "Colors:Window", "ForegroundNormal"), "3,3,3");
    EXPECT_EQ(kdeglobalsValue(text, "Colors:View", "ForegroundNormal"), "1,1,1");
    // A missing group or key gives no value rather than an empty string.
    EXPECT_EQ(kdeglobalsValue(text, "Colors:Header", "ForegroundNormal"), std::nullopt);
    EXPECT_EQ(kdeglobalsValue(text, "Colors:Window", "BackgroundNormal"), std::nullopt);
    EXPECT_EQ(kdeglobalsValue("ForegroundNormal=5,5,5\n", "Colors:Window", "ForegroundNormal"), std::nullopt)
        << "a key before any group belongs to none";
}

TEST(PlasmaColors, UnderBreezeTheUsersSchemeOverTheSystemsAndTheWindowColoursOverTheHeaders) {
    // Config folders are searched in order, user first, so an earlier folder overrides later ones.
    // The data folder holds no themes, so only kdeglobals supplies colours in this test.
    TempFolder user, system, other, data;
    const std::vector<std::filesystem::path> folders{user.path(), system.path(), other.path()};
    const std::vector<std::filesystem::path> themes{data.path()};
    EXPECT_EQ(plasmaPanelColors(folders, themes), PlasmaPanelColors{}) << "no kdeglobals anywhere";

    // With only the system file present, its Colors:Window foreground and background become the
    // panel colours.
    TempFolder::write(system.path() / "kdeglobals",
                      "[Colors:Window]\nForegroundNormal=35,38,41\nBackgroundNormal=239,240,241\n");
    EXPECT_EQ(plasmaPanelColors(folders, themes),
              (PlasmaPanelColors{RgbColor{35, 38, 41}, RgbColor{239, 240, 241}}));

    // Breeze Dark chosen by the user: its window colours win over the system's.
    TempFolder::write(user.path() / "kdeglobals",
                      "[General]\nColorScheme=BreezeDark\n[Colors:Window]\n"
                      "ForegroundNormal=252,252,252\nBackgroundNormal=32,35,38\n");
    EXPECT_EQ(plasmaPanelColors(folders, themes),
              (PlasmaPanelColors{RgbColor{252, 252, 252}, RgbColor{32, 35, 38}}));

    // A scheme with header colours only.
    TempFolder::write(user.path() / "kdeglobals", "[Colors:Header]\nForegroundNormal=239,240,241\n");
    // No folder has window colours now, so the user's header foreground is used.
    TempFolder::write(system.path() / "kdeglobals", "[General]\nwidgetStyle=Breeze\n");
    EXPECT_EQ(plasmaPanelColors(folders, themes).foreground, (RgbColor{239, 240, 241}));

    // The header colours of the user do not hide the window colours of the system.
    TempFolder::write(other.path() / "kdeglobals", "[Colors:Window]\nForegroundNormal=1,2,3\n");
    // Each group is resolved across all folders before window is preferred over header. So the
    // third folder's window 1,2,3 beats the user's header colour.
    EXPECT_EQ(plasmaPanelColors(folders, themes).foreground, (RgbColor{1, 2, 3}));

    // A value that is no colour says nothing.
    TempFolder::write(user.path() / "kdeglobals", "[Colors:Window]\nForegroundNormal=dark\n");
    // The user's unreadable window value still wins the cascade and gives no colour; it does not
    // fall through to 1,2,3 further down.
    EXPECT_EQ(plasmaPanelColors(folders, themes).foreground, std::nullopt);
}

TEST(PlasmaColors, ThePanelThemesOwnColoursOverTheSchemes) {
    // The fixtures folder comes from a macro pasted as a string literal, and holds checked-in
    // config and theme trees.
    const std::filesystem::path fixtures = PELIMOR_FIXTURES "/plasma";
    const std::vector<std::filesystem::path> themes{fixtures / "share"};
    const auto config = [&](const char *name) {
        return std::vector<std::filesystem::path>{fixtures / "config" / name};
    };
    // Each case uses one config folder from the fixtures plus the shared themes folder. A theme's
    // own colours override the scheme's. An uninstalled theme leaves the background unknown while
    // the foreground still comes from the scheme.
    const struct {
        const char *config;
        PlasmaPanelColors colours;
    } cases[] = {
        // Breeze follows the scheme, light or dark.
        {"breeze", {RgbColor{35, 38, 41}, RgbColor{239, 240, 241}}},
        {"breeze-dark", {RgbColor{252, 252, 252}, RgbColor{32, 35, 38}}},
        // Breeze Twilight: the dark panel theme under a light scheme draws its panel dark.
        {"breeze-twilight", {RgbColor{239, 240, 241}, RgbColor{49, 54, 59}}},
        // A theme that is not installed here: the scheme's ink, and nothing certain of the panel.
        {"missing-theme", {RgbColor{35, 38, 41}, std::nullopt}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.config);
        EXPECT_EQ(plasmaPanelColors(config(c.config), themes), c.colours);
    }
}

TEST(PlasmaColors, TheUsersThemeFolderAndSettingComeFirst) {
    TempFolder userConfig, systemConfig, userData, systemData;
    // Config and data folders both cascade user first. A theme is looked up as
    // plasma/desktoptheme/<name> under each data folder.
    const std::vector<std::filesystem::path> config{userConfig.path(), systemConfig.path()};
    const std::vector<std::filesystem::path> data{userData.path(), systemData.path()};
    const auto theme = [](const TempFolder &root, const char *name) {
        return root.path() / "plasma" / "desktoptheme" / name;
    };
    TempFolder::write(systemConfig.path() / "plasmarc", "[Theme]\nname=breeze-dark\n");
    TempFolder::write(theme(systemData, "breeze-dark") / "colors",
                      "[Colors:Window]\nForegroundNormal=239,240,241\nBackgroundNormal=49,54,59\n");
    // Only the system plasmarc names a theme, and only the system data folder has it, so that
    // theme's colours file supplies both colours.
    EXPECT_EQ(plasmaPanelColors(config, data),
              (PlasmaPanelColors{RgbColor{239, 240, 241}, RgbColor{49, 54, 59}}))
        << "the distribution's chosen theme";

    // The user's copy of the theme is the one Plasma draws; one without colours of its own draws
    // pictures in colours nobody names.
    TempFolder::write(theme(userData, "breeze-dark") / "metadata.json", "{}\n");
    // The user's copy of the theme shadows the system's even though it has no colours file. So the
    // background becomes unknown and the foreground falls back to the user's kdeglobals.
    TempFolder::write(userConfig.path() / "kdeglobals", "[Colors:Window]\nForegroundNormal=35,38,41\n");
    EXPECT_EQ(plasmaPanelColors(config, data), (PlasmaPanelColors{RgbColor{35, 38, 41}, std::nullopt}));

    // The user's choice of theme over the system's; names that lead out of the themes' folder are
    // none.
    TempFolder::write(userConfig.path() / "plasmarc", "[Theme]\nname=breeze-light\n");
    TempFolder::write(theme(systemData, "breeze-light") / "colors",
                      "[Colors:Window]\nForegroundNormal=1,1,1\n");
    // breeze-light exists only in the system data folder. Its colours file gives the foreground
    // 1,1,1 and no background.
    EXPECT_EQ(plasmaPanelColors(config, data), (PlasmaPanelColors{RgbColor{1, 1, 1}, std::nullopt}));
    // Each of these names is rejected as a theme, so only the scheme's foreground 35,38,41
    // remains.
    for (const char *name : {"../breeze-dark", ".", ".."}) {
        SCOPED_TRACE(name);
        TempFolder::write(userConfig.path() / "plasmarc", std::string("[Theme]\nname=") + name + "\n");
        EXPECT_EQ(plasmaPanelColors(config, data), (PlasmaPanelColors{RgbColor{35, 38, 41}, std::nullopt}));
    }
}

TEST(PlasmaColors, FoldersFollowTheXdgConfigVariables) {
    {
        // The home folder comes first, and the relative entry in XDG_CONFIG_DIRS is dropped.
        Variable home("XDG_CONFIG_HOME", "/home/u/cfg");
        Variable dirs("XDG_CONFIG_DIRS", "/etc/xdg/kde:relative:/etc/xdg");
        EXPECT_EQ(kdeConfigFolders(),
                  (std::vector<std::filesystem::path>{"/home/u/cfg", "/etc/xdg/kde", "/etc/xdg"}));
        Variable data("XDG_DATA_HOME", "/home/u/data");
        Variable dataDirs("XDG_DATA_DIRS", "/usr/share/kde:share:/usr/share");
        EXPECT_EQ(plasmaDataFolders(),
                  (std::vector<std::filesystem::path>{"/home/u/data", "/usr/share/kde", "/usr/share"}));
    }
    // The inner block's variables are restored here. With XDG_CONFIG_DIRS unset the system list
    // falls back to /etc/xdg, and an empty XDG_DATA_DIRS falls back to /usr/local/share then
    // /usr/share.
    Variable home("XDG_CONFIG_HOME", "/home/u/cfg");
    Variable dirs("XDG_CONFIG_DIRS", nullptr);
    EXPECT_EQ(kdeConfigFolders(), (std::vector<std::filesystem::path>{"/home/u/cfg", "/etc/xdg"}));
    Variable data("XDG_DATA_HOME", "/home/u/data");
    Variable dataDirs("XDG_DATA_DIRS", "");
    EXPECT_EQ(plasmaDataFolders(),
              (std::vector<std::filesystem::path>{"/home/u/data", "/usr/local/share", "/usr/share"}));
}

} // namespace
