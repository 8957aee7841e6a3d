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
    const qreal ones = Fonts::tabularWidth(font, "1:11:11");
    EXPECT_EQ(Fonts::tabularWidth(font, "8:88:88"), ones);
    EXPECT_EQ(Fonts::tabularWidth(font, "0:47:09"), ones);
    // Other characters keep their own advance.
    const QFontMetricsF metrics(font);
    EXPECT_EQ(Fonts::tabularWidth(font, "1 min") - Fonts::tabularWidth(font, "1"),
              metrics.horizontalAdvance(" min"));

    // Drawn the same way: the last digit of "1:11" ends where the last digit of "8:88" does.
    auto rightmostInk = [&](const QString &text) {
        QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::black);
        Fonts::drawTabular(p, QPointF(0, 32), text + "|");
        p.end();
        for (int x = image.width() - 1; x >= 0; --x) {
            for (int y = 0; y < image.height(); ++y) {
                if (qAlpha(image.pixel(x, y)) > 128) {
                    return x;
                }
            }
        }
        return -1;
    };
    EXPECT_EQ(rightmostInk("1:11"), rightmostInk("8:88"));
}

// The ticking time's figures are shaped once and kept; they must land exactly where drawing them
// afresh puts them, each time and after the text changes.
TEST(FontsTest, KeptTabularFiguresDrawWhatDrawingAfreshDraws) {
    Fonts::Tabular kept;
    for (const qreal scale : {1.0, 2.0}) {
        for (const char *text : {"0 min", "12 min", "1 h 05 min", "1 h 05 min", "23:59", "2 h"}) {
            for (const QFont &font : {Fonts::system(12), Fonts::system(28, QFont::DemiBold)}) {
                SCOPED_TRACE(::testing::Message() << text << " at " << scale << ", " << font.pixelSize());
                const auto drawn = [&](bool keep) {
                    QImage image((QSizeF(160, 40) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
                    image.setDevicePixelRatio(scale);
                    image.fill(QColor(0x80, 0x80, 0x80));
                    QPainter p(&image);
                    p.setFont(font);
                    p.setPen(QColor(0x6B, 0x70, 0x62));
                    const QPointF origin(2.5, QFontMetricsF(font).ascent() + 1);
                    if (keep) {
                        kept.draw(p, origin, QString::fromUtf8(text));
                    } else {
                        Fonts::drawTabular(p, origin, QString::fromUtf8(text));
                    }
                    return image;
                };
                const QImage fresh = drawn(false);
                EXPECT_TRUE(drawn(true) == fresh);
                EXPECT_TRUE(drawn(true) == fresh) << "from the kept figures";
            }
        }
    }
}
