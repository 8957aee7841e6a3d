// The tray icon: its tooltip says the state once, and its ink follows the desktop's panel rather
// than the appearance chosen for the application's windows.

#include "PelimorUI/shell/PelimorScene.h"

#include "PelimorUI/kit/TrayInk.h"
#include "PelimorUI/shell/WindowCoordinator.h"
#include "tests/app/support/AppHarness.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace pelimor {
namespace {

using testing::AppHarness;

WindowCoordinator::Environment environment(AppHarness &h) {
    return {.queue = h.services().queue,
            .defaults = &h.settings(),
            .trayAvailable = [] { return true; },
            .version = "1.1 (2)",
            .trayIconGeometry = [] { return QRect(); }};
}

/// The opaque colours of the icon's picture, with how many pixels each covers.
std::map<QRgb, int> opaqueColours(const QIcon &icon) {
    const QImage image = icon.pixmap(QSize(44, 22)).toImage().convertToFormat(QImage::Format_ARGB32);
    std::map<QRgb, int> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) == 255) {
                ++colours[image.pixel(x, y)];
            }
        }
    }
    return colours;
}

/// The colour covering most of the picture: the glyph's ink.
QRgb inkOf(const QIcon &icon) {
    const auto colours = opaqueColours(icon);
    return std::max_element(colours.begin(), colours.end(),
                            [](const auto &a, const auto &b) { return a.second < b.second; })
        ->first;
}

TEST(PelimorScene, TheTooltipNamesPelimorOnce) {
    AppHarness h;
    AppModel &model = h.start();
    WindowCoordinator windows(model, environment(h));
    const TrayColors tray(DesktopFamily::other);
    PelimorScene scene(model, windows, tray);
    EXPECT_EQ(scene.trayIcon().toolTip(), "Pelimor off");
    model.startManual(3600);
    EXPECT_EQ(scene.trayIcon().toolTip(), "Pelimor on (M)");
}

TEST(PelimorScene, TheGlyphIsInkedForTheDesktopsPanelNotTheApplicationsAppearance) {
    AppHarness h;
    AppModel &model = h.start();
    model.startManual(3600);
    WindowCoordinator windows(model, environment(h));
    const struct {
        const char *desktop;
        ColorScheme scheme;
        std::optional<QColor> trayForeground;
        QColor ink;
        std::optional<QColor> edge;
    } cases[] = {
        {"ubuntu:GNOME", ColorScheme::light, std::nullopt, Qt::white, Qt::black},
        {"KDE", ColorScheme::light, std::nullopt, Qt::black, Qt::white},
        {"KDE", ColorScheme::dark, std::nullopt, Qt::white, Qt::black},
        {"XFCE", ColorScheme::dark, std::nullopt, Qt::white, Qt::black},
        // The tray's own word decides, with no edge.
        {"XFCE", ColorScheme::light, QColor(0xee, 0xf0, 0xe6), QColor(0xee, 0xf0, 0xe6), std::nullopt},
        {"KDE", ColorScheme::dark, QColor(0x23, 0x26, 0x29), QColor(0x23, 0x26, 0x29), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.desktop);
        TrayColors tray(desktopFamily(c.desktop));
        tray.setDesktopScheme(c.scheme);
        if (c.trayForeground) {
            tray.setWord(TrayWord{*c.trayForeground});
        }
        // The windows are drawn in the other scheme: the glyph does not follow them.
        setApplicationColorScheme(c.scheme == ColorScheme::dark ? ColorScheme::light : ColorScheme::dark);
        PelimorScene scene(model, windows, tray);
        const QIcon icon = scene.trayIcon().icon();
        EXPECT_EQ(inkOf(icon), c.ink.rgb());
        const auto colours = opaqueColours(icon);
        if (c.edge) {
            EXPECT_TRUE(colours.contains(c.edge->rgb())) << "edged";
        } else {
            EXPECT_EQ(colours.size(), 1u) << "the ink alone";
        }
        EXPECT_EQ(icon.isMask(), !c.edge);
    }
    setApplicationColorScheme(ColorScheme::light);
}

TEST(PelimorScene, WhatTheTraySaysIsDrawnWhenTheSceneIsToldOfIt) {
    AppHarness h;
    AppModel &model = h.start();
    WindowCoordinator windows(model, environment(h));
    TrayColors tray(DesktopFamily::other);
    PelimorScene scene(model, windows, tray);
    tray.setWord(TrayWord{QColor(0x12, 0x34, 0x56)});
    scene.updateIcon();
    EXPECT_EQ(inkOf(scene.trayIcon().icon()), qRgb(0x12, 0x34, 0x56));
    EXPECT_EQ(opaqueColours(scene.trayIcon().icon()).size(), 1u);
    tray.setWord(std::nullopt);
    scene.updateIcon();
    EXPECT_GT(opaqueColours(scene.trayIcon().icon()).size(), 1u) << "edged again";
}

/// A tray that comes and goes as the test says.
class FakeTrayPresence final : public TrayPresence {
public:
    bool present() const override { return here; }
    void set(bool present) {
        here = present;
        emit changed();
    }
    bool here = false;
};

TEST(PelimorScene, TheIconIsMadeOnceATrayIsThereAndShownToEachTrayThatComes) {
    AppHarness h;
    AppModel &model = h.start();
    WindowCoordinator windows(model, environment(h));
    const TrayColors colours(DesktopFamily::other);
    auto tray = std::make_shared<FakeTrayPresence>();
    PelimorScene scene(model, windows, colours, {}, tray);
    scene.show();
    EXPECT_FALSE(scene.iconShown()) << "no tray yet";
    EXPECT_FALSE(windows.trayShown());

    tray->set(true);
    EXPECT_TRUE(scene.iconShown());
    EXPECT_TRUE(windows.trayShown());
    EXPECT_EQ(scene.trayIcon().toolTip(), "Pelimor off") << "drawn as it is made";

    tray->set(false);
    EXPECT_FALSE(windows.trayShown()) << "the tray went away";
    tray->set(true);
    EXPECT_TRUE(scene.iconShown()) << "the tray came back";
    EXPECT_TRUE(windows.trayShown());
}

} // namespace
} // namespace pelimor
