// The tray icon: its tooltip says the state once, and its ink follows the desktop's panel rather
// than the appearance chosen for the application's windows.

#include "PelimorUI/shell/PelimorScene.h"

#include "PelimorUI/kit/TrayInk.h"
#include "PelimorUI/shell/WindowCoordinator.h"
#include "tests/app/support/AppHarness.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstdlib>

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

/// The most opaque pixel of the icon's picture: the glyph's ink.
QColor inkOf(const QIcon &icon) {
    const QImage image = icon.pixmap(QSize(44, 22)).toImage().convertToFormat(QImage::Format_ARGB32);
    QColor ink(Qt::transparent);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > ink.alpha()) {
                ink = pixel;
            }
        }
    }
    return ink;
}

TEST(PelimorScene, TheTooltipNamesPelimorOnce) {
    AppHarness h;
    AppModel &model = h.start();
    WindowCoordinator windows(model, environment(h));
    PelimorScene scene(model, windows);
    EXPECT_EQ(scene.trayIcon().toolTip(), "Pelimor off");
    model.startManual(3600);
    EXPECT_EQ(scene.trayIcon().toolTip(), "Pelimor on (M)");
}

TEST(PelimorScene, TheGlyphIsInkedForTheDesktopsPanelNotTheApplicationsAppearance) {
    const char *saved = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string restore = saved != nullptr ? saved : "";
    AppHarness h;
    AppModel &model = h.start();
    model.startManual(3600);
    WindowCoordinator windows(model, environment(h));
    const struct {
        const char *desktop;
        ColorScheme scheme;
        QColor ink;
    } cases[] = {
        {"ubuntu:GNOME", ColorScheme::light, Qt::white},
        {"KDE", ColorScheme::light, Qt::black},
        {"KDE", ColorScheme::dark, Qt::white},
        {"XFCE", ColorScheme::dark, Qt::white},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.desktop);
        ::setenv("XDG_CURRENT_DESKTOP", c.desktop, 1);
        setDesktopColorScheme(c.scheme);
        // The windows are drawn in the other scheme: the glyph does not follow them.
        setApplicationColorScheme(c.scheme == ColorScheme::dark ? ColorScheme::light : ColorScheme::dark);
        PelimorScene scene(model, windows);
        EXPECT_EQ(inkOf(scene.trayIcon().icon()).rgb(), c.ink.rgb());
    }
    setDesktopColorScheme(ColorScheme::light);
    setApplicationColorScheme(ColorScheme::light);
    ::setenv("XDG_CURRENT_DESKTOP", restore.c_str(), 1);
}

} // namespace
} // namespace pelimor
