#pragma once
// The colour the tray glyph is drawn in. The glyph sits on the desktop's panel, not in one of the
// application's windows, so its ink follows what that panel is drawn on rather than the appearance
// chosen in Pelimor: GNOME's top bar is dark in both schemes, while Plasma's, Xfce's and most other
// panels follow the desktop's light or dark scheme.

#include "PelimorUI/kit/ColorScheme.h"

#include <string_view>

#include <QColor>

namespace pelimor {

enum class DesktopFamily { gnome, kde, xfce, other };

/// The family of the desktop named by XDG_CURRENT_DESKTOP's value (names separated by colons, in
/// any case): "ubuntu:GNOME" is GNOME, "KDE" Plasma, "XFCE" Xfce.
DesktopFamily desktopFamily(std::string_view currentDesktop);
/// The family of the desktop this process runs in.
DesktopFamily currentDesktopFamily();

/// White on a dark panel, black on a light one.
QColor trayInk(DesktopFamily family, ColorScheme desktopScheme);

/// The desktop's own scheme, whatever appearance the application draws its windows in; light until
/// the application has asked the desktop.
ColorScheme desktopColorScheme();
void setDesktopColorScheme(ColorScheme scheme);

} // namespace pelimor
