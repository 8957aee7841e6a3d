#include "PelimorUI/kit/TrayInk.h"

#include <cstdlib>

#include <QString>

namespace pelimor {

namespace {

ColorScheme desktopScheme = ColorScheme::light;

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

QColor trayInk(DesktopFamily family, ColorScheme scheme) {
    const bool darkPanel = family == DesktopFamily::gnome || scheme == ColorScheme::dark;
    return darkPanel ? QColor(Qt::white) : QColor(Qt::black);
}

ColorScheme desktopColorScheme() {
    return desktopScheme;
}

void setDesktopColorScheme(ColorScheme scheme) {
    desktopScheme = scheme;
}

} // namespace pelimor
