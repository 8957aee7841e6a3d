/*
 * Checks the font helpers: system() gives the application's desktop family at an exact pixel size
 * and weight, and caption() a small font with absolute letter spacing. tabularWidth and
 * drawTabular give every digit the same width, so a ticking clock keeps its width as its digits
 * change.
 */
#include "PelimorUI/kit/Fonts.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace pelimor;

TEST(FontsTest, TheDesktopFontAtTheInterfacesPixelSizes) {
    const QFont font = Fonts::system(13, QFont::DemiBold);
    EXPECT_EQ(font.family(), QGuiApplication::font().family());
    EXPECT_EQ(font.pixelSize(), 13);
    EXPECT_EQ(font.weight(), QFont::DemiBold);
    const QFont caption = Fonts::caption();
    EXPECT_EQ(caption.pixelSize(), 11);
    EXPECT_NEAR(caption.letterSpacing(), 0.6, 1.0 / 64); // kept in 1/64ths
    EXPECT_EQ(caption.letterSpacingType(), QFont::AbsoluteSpacing);
}

TEST(FontsTest, TickingNumbersKeepTheirWidth) {
    const QFont font = Fonts::system(28, QFont::DemiBold);
    // Width of all-narrow digits, used as the baseline. All-wide digits and mixed digits must
    // measure exactly the same.
    const qreal ones = Fonts::tabularWidth(font, "1:11:11");
    EXPECT_EQ(Fonts::tabularWidth(font, "8:88:88"), ones);
    EXPECT_EQ(Fonts::tabularWidth(font, "0:47:09"), ones);
    // Other characters keep their own advance.
    const QFontMetricsF metrics(font);
    // Only digits are evened out. The width "1 min" adds to "1" equals the plain advance of "
    // min".
    EXPECT_EQ(Fonts::tabularWidth(font, "1 min") - Fonts::tabularWidth(font, "1"),
              metrics.horizontalAdvance(" min"));

    // Drawn the same way: the last digit of "1:11" ends where the last digit of "8:88" does.
    auto rightmostInk = [&](const QString &text) {
        QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::black);
        // A bar appended after the text marks where the string's advance ends. The digit 1's own
        // ink stops short of its advance, so comparing the bars compares positions rather than
        // glyph shapes.
        Fonts::drawTabular(p, QPointF(0, 32), text + "|");
        p.end();
        // Scans columns from the right and returns the first column holding a pixel more than half
        // opaque.
        for (int x = image.width() - 1; x >= 0; --x) {
            for (int y = 0; y < image.height(); ++y) {
                if (qAlpha(image.pixel(x, y)) > 128) {
                    return x;
                }
            }
        }
        // -1 when nothing was drawn at all.
        return -1;
    };
    EXPECT_EQ(rightmostInk("1:11"), rightmostInk("8:88"));
}
