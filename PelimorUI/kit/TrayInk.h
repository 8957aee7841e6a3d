#pragma once
// The colours the tray glyph is drawn in. The glyph sits on the desktop's panel, not in one of the
// application's windows, so its ink follows what that panel is drawn on rather than the appearance
// chosen in Pelimor.
//
// The best word on that is the tray's own: an XEmbed tray may publish the foreground its icons
// should use, and Plasma draws its panel in the colour scheme's window colours. Where the tray says
// nothing, the desktop's light or dark scheme is only a guess: GNOME's top bar is dark in both
// schemes, but Xfce's, LXQt's and tint2's panels are dark by default under a light application
// theme. A guessed ink therefore gets a thin edge of the opposite lightness, so that the glyph
// reads on a light panel and a dark one alike.

#include "PelimorUI/kit/ColorScheme.h"

#include <optional>
#include <string_view>

#include <QColor>

namespace pelimor {

enum class DesktopFamily { gnome, kde, xfce, other };

/// The family of the desktop named by XDG_CURRENT_DESKTOP's value (names separated by colons, in
/// any case): "ubuntu:GNOME" is GNOME, "KDE" Plasma, "XFCE" Xfce.
DesktopFamily desktopFamily(std::string_view currentDesktop);
/// The family of the desktop this process runs in.
DesktopFamily currentDesktopFamily();

struct TrayInk {
    /// The glyph's shapes and letters.
    QColor ink;
    /// A thin outline round every shape, of the opposite lightness; none where the tray said which
    /// ink reads on it.
    std::optional<QColor> edge;

    bool operator==(const TrayInk &) const = default;
};

/// `trayForeground`, when the tray or the desktop's panel scheme names one, alone; otherwise white
/// on what is likely a dark panel and black on a light one, edged in the other.
TrayInk trayInk(std::optional<QColor> trayForeground, DesktopFamily family, ColorScheme desktopScheme);

/// The desktop's own scheme, whatever appearance the application draws its windows in; light until
/// the application has asked the desktop.
ColorScheme desktopColorScheme();
void setDesktopColorScheme(ColorScheme scheme);

/// Tells the ink the foreground the tray (or the desktop's panel scheme) names for its icons; none
/// until the application has found one.
void setTrayForeground(std::optional<QColor> foreground);

/// The ink for this desktop, from what the application has learnt of it so far.
TrayInk currentTrayInk();

} // namespace pelimor
