#pragma once
// The colours Plasma draws its panel in. They are the desktop theme's, not the colour scheme's: the
// theme named in "plasmarc" ([Theme] name=, "default" when unset, which is Breeze) may carry a
// "colors" file of its own (Breeze Dark and Breeze Light do), and then the panel is drawn in those
// whatever the scheme says: Breeze Twilight pairs the dark panel theme with a light scheme. A theme
// without one follows the scheme, the "kdeglobals" files. Configuration files are read the way KDE
// cascades them (the user's first, then the system's), themes are looked for in the user's data
// folder first, then the system's. The panel is drawn in a file's window colours; a file that leaves
// those out falls back to its header colours. Only meaningful where the desktop is Plasma.

#include "platform/desktop/RgbColor.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace pelimor::platform {

/// Where KDE's configuration files ("kdeglobals", "plasmarc") are looked for, most important first:
/// "$XDG_CONFIG_HOME" (else "~/.config"), then each folder of "$XDG_CONFIG_DIRS" (else /etc/xdg).
std::vector<std::filesystem::path> kdeConfigFolders();

/// Where Plasma's desktop themes are looked for ("plasma/desktoptheme/<name>" below each), most
/// important first: "$XDG_DATA_HOME" (else "~/.local/share"), then each folder of "$XDG_DATA_DIRS"
/// (else /usr/local/share and /usr/share).
std::vector<std::filesystem::path> plasmaDataFolders();

struct PlasmaPanelColors {
    /// The panel's text and icons; none when nothing names it.
    std::optional<RgbColor> foreground;
    /// The panel's own colour, where the theme says for certain what it is: the theme's "colors"
    /// file, or the scheme for Breeze, which draws its panel in the scheme's window colour. None for
    /// a theme that is not installed here (Plasma then falls back to Breeze, or the theme comes
    /// from elsewhere) or whose pictures may be any colour.
    std::optional<RgbColor> background;

    bool operator==(const PlasmaPanelColors &) const = default;
};

/// The panel's colours from the configuration in `configFolders` and the themes in `dataFolders`.
PlasmaPanelColors plasmaPanelColors(const std::vector<std::filesystem::path> &configFolders,
                                    const std::vector<std::filesystem::path> &dataFolders);

/// The value of `key` in `group` of one kdeglobals text; none when it is not there.
std::optional<std::string_view> kdeglobalsValue(std::string_view text, std::string_view group,
                                                std::string_view key);

/// A KDE colour value: "r,g,b" or "r,g,b,a" in decimal (the alpha is passed over), or "#rrggbb".
std::optional<RgbColor> kdeColor(std::string_view value);

} // namespace pelimor::platform
