#pragma once
// The colour Plasma draws its panel's text and icons in, from the desktop's colour scheme: the
// "kdeglobals" files, read the way KDE cascades them (the user's file first, then the system's).
// The panel is drawn in the scheme's window colours; a scheme that leaves those out falls back to
// its header colours. Only meaningful where the desktop is Plasma.

#include "platform/desktop/RgbColor.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace pelimor::platform {

/// Where "kdeglobals" is looked for, most important first: "$XDG_CONFIG_HOME" (else "~/.config"),
/// then each folder of "$XDG_CONFIG_DIRS" (else /etc/xdg).
std::vector<std::filesystem::path> kdeglobalsFolders();

/// "ForegroundNormal" of "[Colors:Window]", else of "[Colors:Header]", from the first "kdeglobals"
/// in `folders` that sets it; none when none does or its value is no colour.
std::optional<RgbColor> plasmaPanelForeground(const std::vector<std::filesystem::path> &folders);

/// The value of `key` in `group` of one kdeglobals text; none when it is not there.
std::optional<std::string_view> kdeglobalsValue(std::string_view text, std::string_view group,
                                                std::string_view key);

/// A KDE colour value: "r,g,b" or "r,g,b,a" in decimal (the alpha is passed over), or "#rrggbb".
std::optional<RgbColor> kdeColor(std::string_view value);

} // namespace pelimor::platform
