#include "PelimorUI/kit/TrayInk.h"

#include <cstdlib>

#include <QString>

namespace pelimor {

namespace {

ColorScheme desktopScheme = ColorScheme::light;
std::optional<QColor> trayForegroundColour;

bool sameName(std::string_view a, std::string_view b) {
    return QLatin1String(a.data(), static_cast<qsizetype>(a.size()))
               .compare(QLatin1String(b.data(), static_cast<qsizetype>(b.size())), Qt::CaseInsensitive) == 0;
}

} // namespace

DesktopFamily desktopFamily(std::string_view currentDesktop) {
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
    const char *value = std::getenv("XDG_CURRENT_DESKTOP");
    return desktopFamily(value != nullptr ? value : "");
}

TrayInk trayInk(std::optional<QColor> foreground, DesktopFamily family, ColorScheme scheme) {
    if (foreground && foreground->isValid()) {
        return {.ink = foreground->toRgb(), .edge = std::nullopt};
    }
    const bool darkPanel = family == DesktopFamily::gnome || scheme == ColorScheme::dark;
    const QColor white(Qt::white), black(Qt::black);
    return darkPanel ? TrayInk{.ink = white, .edge = black} : TrayInk{.ink = black, .edge = white};
}

ColorScheme desktopColorScheme() {
    return desktopScheme;
}

void setDesktopColorScheme(ColorScheme scheme) {
    desktopScheme = scheme;
}

void setTrayForeground(std::optional<QColor> foreground) {
    trayForegroundColour = foreground;
}

TrayInk currentTrayInk() {
    return trayInk(trayForegroundColour, currentDesktopFamily(), desktopScheme);
}

} // namespace pelimor
