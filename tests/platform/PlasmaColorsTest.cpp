// Plasma's panel ink from the kdeglobals files, read as KDE cascades them.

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
    Variable(const char *name, const char *value) : name_(name) {
        if (const char *old = std::getenv(name)) {
            old_ = old;
        }
        value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~Variable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char *name_;
    std::optional<std::string> old_;
};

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
    const std::string text = "# Plasma\n"
                             "[Colors:View]\nForegroundNormal=1,1,1\n\n"
                             "[Colors:Window][$i]\n  ForegroundInactive=2,2,2\nForegroundNormal[$i] = 3,3,3\n"
                             "[Colors:Window:Inactive]\nForegroundNormal=4,4,4\n";
    EXPECT_EQ(kdeglobalsValue(text, "Colors:Window", "ForegroundNormal"), "3,3,3");
    EXPECT_EQ(kdeglobalsValue(text, "Colors:View", "ForegroundNormal"), "1,1,1");
    EXPECT_EQ(kdeglobalsValue(text, "Colors:Header", "ForegroundNormal"), std::nullopt);
    EXPECT_EQ(kdeglobalsValue(text, "Colors:Window", "BackgroundNormal"), std::nullopt);
    EXPECT_EQ(kdeglobalsValue("ForegroundNormal=5,5,5\n", "Colors:Window", "ForegroundNormal"), std::nullopt)
        << "a key before any group belongs to none";
}

TEST(PlasmaColors, TheUsersSchemeOverTheSystemsAndTheWindowColoursOverTheHeaders) {
    TempFolder user, system, other;
    const std::vector<std::filesystem::path> folders{user.path(), system.path(), other.path()};
    EXPECT_EQ(plasmaPanelForeground(folders), std::nullopt) << "no kdeglobals anywhere";

    TempFolder::write(system.path() / "kdeglobals", "[Colors:Window]\nForegroundNormal=35,38,41\n");
    EXPECT_EQ(plasmaPanelForeground(folders), (RgbColor{35, 38, 41}));

    // Breeze Dark chosen by the user: its window colours win over the system's.
    TempFolder::write(user.path() / "kdeglobals",
                      "[General]\nColorScheme=BreezeDark\n[Colors:Window]\nForegroundNormal=252,252,252\n");
    EXPECT_EQ(plasmaPanelForeground(folders), (RgbColor{252, 252, 252}));

    // A scheme with header colours only.
    TempFolder::write(user.path() / "kdeglobals", "[Colors:Header]\nForegroundNormal=239,240,241\n");
    TempFolder::write(system.path() / "kdeglobals", "[General]\nwidgetStyle=Breeze\n");
    EXPECT_EQ(plasmaPanelForeground(folders), (RgbColor{239, 240, 241}));

    // The header colours of the user do not hide the window colours of the system.
    TempFolder::write(other.path() / "kdeglobals", "[Colors:Window]\nForegroundNormal=1,2,3\n");
    EXPECT_EQ(plasmaPanelForeground(folders), (RgbColor{1, 2, 3}));

    // A value that is no colour says nothing.
    TempFolder::write(user.path() / "kdeglobals", "[Colors:Window]\nForegroundNormal=dark\n");
    EXPECT_EQ(plasmaPanelForeground(folders), std::nullopt);
}

TEST(PlasmaColors, FoldersFollowTheXdgConfigVariables) {
    {
        Variable home("XDG_CONFIG_HOME", "/home/u/cfg");
        Variable dirs("XDG_CONFIG_DIRS", "/etc/xdg/kde:relative:/etc/xdg");
        EXPECT_EQ(kdeglobalsFolders(),
                  (std::vector<std::filesystem::path>{"/home/u/cfg", "/etc/xdg/kde", "/etc/xdg"}));
    }
    Variable home("XDG_CONFIG_HOME", "/home/u/cfg");
    Variable dirs("XDG_CONFIG_DIRS", nullptr);
    EXPECT_EQ(kdeglobalsFolders(), (std::vector<std::filesystem::path>{"/home/u/cfg", "/etc/xdg"}));
}

} // namespace
