/*
 * Checks symbol painting: every known name, and one unknown name, must put down a solid mark in
 * exactly the caller's colour, both through the built-in drawing and through the path that may use
 * the desktop's icon theme. Theme lookups are limited to symbolic icon names, the filled check
 * cuts its tick through the disc alone, and forcing a named theme still leaves visible ink for
 * every symbol.
 */
#include "PelimorUI/kit/SystemSymbol.h"

#include "PelimorUI/preview/PreviewRenderer.h"

#include <QIcon>
#include <QPainter>
#include <gtest/gtest.h>

using namespace pelimor;

namespace {

// Counts fully opaque pixels and requires each one to be exactly `ink`; partly transparent
// antialiased edges are skipped, so soft edges pass while a blended or differently tinted body
// fails.
int inkedPixels(const QImage &image, QRgb ink) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = image.pixel(x, y);
            if (qAlpha(px) == 255) {
                EXPECT_EQ(px, ink) << x << ", " << y;
                ++count;
            }
        }
    }
    return count;
}

} // namespace

TEST(SystemSymbolTest, EverySymbolDrawsSomethingInTheCallersColour) {
    QStringList names = SystemSymbol::knownNames();
    // An unknown name is added so that it, too, must draw something rather than leave the square
    // blank.
    names << "no.such.symbol";
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QRgb ink = qRgb(0x2C, 0x4B, 0x1D);
        const QImage drawn = PreviewRenderer::paint(QSizeF(24, 24), 2, [&](QPainter &p) {
            SystemSymbol::paintDrawn(p, name, QRectF(0, 0, 24, 24), QColor(ink), QFont::DemiBold);
        });
        // At scale 2 the 24 square is 48 by 48 pixels, so more than 20 opaque pixels rules out an
        // empty or nearly empty drawing.
        EXPECT_GT(inkedPixels(drawn, ink), 20);
        // Through the theme or our own drawing, whichever this desktop gives: never blank.
        const QImage any = PreviewRenderer::paint(QSizeF(24, 24), 2, [&](QPainter &p) {
            SystemSymbol::paint(p, name, QRectF(0, 0, 24, 24), QColor(ink));
        });
        // Any opaque pixel is enough on this path, but every one of them must still be exactly the
        // caller's colour.
        EXPECT_GT(inkedPixels(any, ink), 0);
    }
}

TEST(SystemSymbolTest, KnownNamesTryOnlySymbolicThemeIcons) {
    for (const QString &name : SystemSymbol::knownNames()) {
        SCOPED_TRACE(name.toStdString());
        const QStringList themeNames = SystemSymbol::themeNames(name);
        ASSERT_FALSE(themeNames.isEmpty());
        for (const QString &themeName : themeNames) {
            EXPECT_TRUE(themeName.endsWith("-symbolic")) << themeName.toStdString();
        }
    }
    // A name that is not known gets no theme names at all, so no theme icon is tried for it.
    EXPECT_TRUE(SystemSymbol::themeNames(u"no.such.symbol").isEmpty());
}

TEST(SystemSymbolTest, TheFilledCheckCutsItsTickOutOfTheDiscOnly) {
    // The 48 pixel canvas at ratio 2 is 24 points across, so the points checked below are doubled
    // to reach their pixels.
    QImage canvas(48, 48, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    canvas.setDevicePixelRatio(2);
    QPainter painter(&canvas);
    SystemSymbol::paintDrawn(painter, u"checkmark.circle.fill", QRectF(0, 0, 24, 24), Qt::black, QFont::Bold);
    painter.end();
    // The tick's corner shows the white beneath, not a hole; the disc round it is black.
    EXPECT_EQ(canvas.pixel(int(10.6 * 2), int(15.4 * 2)), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(int(12 * 2), int(4 * 2)), qRgb(0, 0, 0));
}

TEST(SystemSymbolTest, AThemeWhoseIconsCannotBeDrawnFallsBackToOurs) {
    // Adwaita's symbolic icons are SVG only: with Qt's SVG plugin they are drawn tinted, without it
    // (or without Adwaita) our own drawings stand in. Either way every symbol shows.
    const QString before = QIcon::themeName();
    // The theme name is process-wide, which is why it is saved before this line and put back after
    // the loop.
    QIcon::setThemeName("Adwaita");
    for (const QString &name : SystemSymbol::knownNames()) {
        SCOPED_TRACE(name.toStdString());
        const QRgb ink = qRgb(0x6B, 0x70, 0x62);
        const QImage image = PreviewRenderer::paint(QSizeF(18, 18), 1, [&](QPainter &p) {
            SystemSymbol::paint(p, name, QRectF(0, 0, 18, 18), QColor(ink));
        });
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Unlike inkedPixels, any alpha above zero counts and the colour is not checked,
                // since only visibility is in question here.
                inked += qAlpha(image.pixel(x, y)) > 0;
            }
        }
        EXPECT_GT(inked, 5);
    }
    QIcon::setThemeName(before);
}
