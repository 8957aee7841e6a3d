/*
 * Works out the ink and optional edge for the tray glyph from three sources, in order of trust. An
 * XEmbed foreground or Plasma's panel colours become a TrayWord, and the desktop family comes from
 * XDG_CURRENT_DESKTOP. trayInk then turns the word, or failing that the family and scheme, into a
 * TrayInk. Contrast follows the standard sRGB relative-luminance formula.
 */
#include "PelimorUI/kit/TrayInk.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QString>

namespace pelimor {

namespace {

// Compares without regard to case and without needing a terminating null, since each view is
// passed with its own length.
bool sameName(std::string_view a, std::string_view b) {
    return QLatin1String(a.data(), static_cast<qsizetype>(a.size()))
               .compare(QLatin1String(b.data(), static_cast<qsizetype>(b.size())), Qt::CaseInsensitive) == 0;
}

/// The relative luminance of an sRGB colour, 0 for black to 1 for white.
double luminance(const QColor &colour) {
    const auto linear = [](float channel) {
        return channel <= 0.03928f ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

// Lighter over darker, each plus 0.05, so the ratio runs from 1 (equal colours) to 21 (white on
// black: 1.05 / 0.05).
double contrast(const QColor &a, const QColor &b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor qColor(const platform::RgbColor &colour) {
    return QColor(colour.red, colour.green, colour.blue);
}

} // namespace

DesktopFamily desktopFamily(std::string_view currentDesktop) {
    // Each colon-separated name is tried in turn. For "ubuntu:GNOME", "ubuntu" matches nothing,
    // its prefix is dropped, and "GNOME" gives gnome. An empty value has no colon and gives other.
    while (true) {
        const std::size_t colon = currentDesktop.find(':');
        const std::string_view name = currentDesktop.substr(0, colon);
        // Unity's top bar is dark like GNOME's; Ubuntu names its GNOME session "ubuntu:GNOME".
        if (sameName(name, "GNOME") || sameName(name, "Unity")) {
            return DesktopFamily::gnome;
        }
        if (sameName(name, "KDE")) {
            return DesktopFamily::kde;
        }
        if (sameName(name, "XFCE")) {
            return DesktopFamily::xfce;
        }
        if (colon == std::string_view::npos) {
            return DesktopFamily::other;
        }
        currentDesktop.remove_prefix(colon + 1);
    }
}

DesktopFamily currentDesktopFamily() {
    // An unset variable is treated as an empty value, which gives other.
    const char *value = std::getenv("XDG_CURRENT_DESKTOP");
    return desktopFamily(value != nullptr ? value : "");
}

std::optional<TrayWord> plasmaTrayWord(const platform::PlasmaPanelColors &panel) {
    if (!panel.foreground) {
        return std::nullopt;
    }
    const QColor foreground = qColor(*panel.foreground);
    // The contrast asked of graphics: a theme whose text hardly stands out from its panel gets the
    // edge as well.
    const bool certain = panel.background && contrast(foreground, qColor(*panel.background)) >= 3;
    return TrayWord{.foreground = foreground, .certain = certain};
}

std::optional<TrayWord> trayWord(std::optional<QColor> xembedForeground, DesktopFamily family,
                                 const std::function<platform::PlasmaPanelColors()> &plasmaPanel) {
    // A valid XEmbed foreground wins outright and is always certain, so no edge is drawn; an
    // invalid one is ignored.
    if (xembedForeground && xembedForeground->isValid()) {
        return TrayWord{.foreground = xembedForeground->toRgb(), .certain = true};
    }
    // The Plasma callback runs only on KDE, and only when it holds a target.
    if (family == DesktopFamily::kde && plasmaPanel) {
        return plasmaTrayWord(plasmaPanel());
    }
    return std::nullopt;
}

TrayInk trayInk(const std::optional<TrayWord> &word, DesktopFamily family, ColorScheme scheme) {
    const QColor white(Qt::white), black(Qt::black);
    if (word && word->foreground.isValid()) {
        const QColor ink = word->foreground.toRgb();
        if (word->certain) {
            return {.ink = ink, .edge = std::nullopt};
        }
        // The edge is whichever of black or white stands further from the ink. White ink has 21:1
        // against black and 1:1 against white, so its edge is black.
        return {.ink = ink, .edge = contrast(ink, black) >= contrast(ink, white) ? black : white};
    }
    // GNOME counts as dark whatever the scheme; any other family follows the desktop scheme.
    const bool darkPanel = family == DesktopFamily::gnome || scheme == ColorScheme::dark;
    return darkPanel ? TrayInk{.ink = white, .edge = black} : TrayInk{.ink = black, .edge = white};
}

} // namespace pelimor
