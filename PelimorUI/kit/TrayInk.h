#pragma once
// The colours the tray glyph is drawn in. The glyph sits on the desktop's panel, not in one of the
// application's windows, so its ink follows what that panel is drawn on rather than the appearance
// chosen in Pelimor.
//
// The best word on that is the tray's own: an XEmbed tray may publish the foreground its icons
// should use, and Plasma's desktop theme names the colours its panel is drawn in. Where the tray says
// nothing, the desktop's light or dark scheme is only a guess: GNOME's top bar is dark in both
// schemes, but Xfce's, LXQt's and tint2's panels are dark by default under a light application
// theme. A guessed ink, or a named one whose panel colour is not known for certain, therefore gets a
// thin edge of the opposite lightness, so that the glyph reads on a light panel and a dark one alike.

#include "PelimorUI/kit/ColorScheme.h"
#include "platform/desktop/PlasmaColors.h"

#include <functional>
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
    /// A thin outline round every shape, of the opposite lightness; none where the tray's word says
    /// the ink reads on it.
    std::optional<QColor> edge;

    bool operator==(const TrayInk &) const = default;
};

/// What the tray, or the theme its panel is drawn in, says of the colour its icons are drawn in.
struct TrayWord {
    QColor foreground;
    /// The foreground is known to read on the panel: the tray named it for its icons, or the
    /// panel's theme names both it and the panel's colour, far enough apart. Otherwise it is only
    /// the likely ink, and gets an edge.
    bool certain = true;

    bool operator==(const TrayWord &) const = default;
};

/// What Plasma's panel colours say: the foreground, certain when the panel's own colour is known
/// and the foreground stands out from it by 3:1; none when no foreground is named.
std::optional<TrayWord> plasmaTrayWord(const platform::PlasmaPanelColors &panel);

/// The word that holds for the tray: an XEmbed tray's own foreground first, as that is the tray the
/// icon sits in; else, on Plasma, its panel theme's colours (`plasmaPanel` is asked only then).
std::optional<TrayWord> trayWord(std::optional<QColor> xembedForeground, DesktopFamily family,
                                 const std::function<platform::PlasmaPanelColors()> &plasmaPanel);

/// A certain word alone; a word that is not certain edged in the opposite lightness; without one,
/// white on what is likely a dark panel and black on a light one, edged in the other.
TrayInk trayInk(const std::optional<TrayWord> &word, DesktopFamily family, ColorScheme desktopScheme);

/// What the application knows of the tray its icon sits in: the desktop's own scheme (whatever
/// appearance the application draws its windows in; light until told) and the tray's word. One per
/// application, owned by it and handed to what draws the glyph. Main thread only.
class TrayColors {
public:
    explicit TrayColors(DesktopFamily family) : family_(family) {}

    DesktopFamily family() const { return family_; }

    ColorScheme desktopScheme() const { return desktopScheme_; }
    void setDesktopScheme(ColorScheme scheme) { desktopScheme_ = scheme; }

    /// What the tray (or the desktop's panel theme) names for its icons; none until found.
    const std::optional<TrayWord> &word() const { return word_; }
    void setWord(std::optional<TrayWord> word) { word_ = std::move(word); }

    /// The ink for this desktop, from what the application has learnt of it so far.
    TrayInk ink() const { return trayInk(word_, family_, desktopScheme_); }

private:
    DesktopFamily family_;
    ColorScheme desktopScheme_ = ColorScheme::light;
    std::optional<TrayWord> word_;
};

} // namespace pelimor
