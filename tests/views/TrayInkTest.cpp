// The tray glyph's ink for each desktop family and scheme: readable on the panel it sits on.

#include "PelimorUI/kit/TrayInk.h"

#include <gtest/gtest.h>

using namespace pelimor;

TEST(TrayInk, DesktopFamiliesFromTheirCurrentDesktopNames) {
    const struct {
        const char *value;
        DesktopFamily family;
    } cases[] = {
        {"GNOME", DesktopFamily::gnome},     {"ubuntu:GNOME", DesktopFamily::gnome},
        {"pop:GNOME", DesktopFamily::gnome}, {"Unity", DesktopFamily::gnome},
        {"gnome", DesktopFamily::gnome},     {"KDE", DesktopFamily::kde},
        {"XFCE", DesktopFamily::xfce},       {"X-Cinnamon", DesktopFamily::other},
        {"MATE", DesktopFamily::other},      {"", DesktopFamily::other},
        {"GNOMEish", DesktopFamily::other},  {"Budgie:GNOME", DesktopFamily::gnome},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(desktopFamily(c.value), c.family);
    }
}

TEST(TrayInk, WhiteOnADarkPanelAndBlackOnALightOne) {
    const struct {
        DesktopFamily family;
        ColorScheme scheme;
        QColor ink;
    } cases[] = {
        // GNOME's top bar is dark in both schemes.
        {DesktopFamily::gnome, ColorScheme::light, Qt::white},
        {DesktopFamily::gnome, ColorScheme::dark, Qt::white},
        // Plasma's and Xfce's panels, and the others', follow the desktop's scheme.
        {DesktopFamily::kde, ColorScheme::light, Qt::black},
        {DesktopFamily::kde, ColorScheme::dark, Qt::white},
        {DesktopFamily::xfce, ColorScheme::light, Qt::black},
        {DesktopFamily::xfce, ColorScheme::dark, Qt::white},
        {DesktopFamily::other, ColorScheme::light, Qt::black},
        {DesktopFamily::other, ColorScheme::dark, Qt::white},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.family) * 2 + static_cast<int>(c.scheme));
        EXPECT_EQ(trayInk(c.family, c.scheme), c.ink);
    }
}
