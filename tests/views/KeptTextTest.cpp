/*
 * Checks that KeptText, which keeps laid-out lines between draws, paints exactly the pixels
 * QPainter::drawText paints, across single-line, wrapped, aligned, right-to-left, tabbed and
 * underlined cases at device pixel ratios 1 and 2. `drawn` gives both paths an identical grey
 * canvas, so the resulting images can be compared with ==. The second test uses `wasKept` after
 * each draw to confirm that layout is redone only when the text, the font or the box width
 * changes. A move, or a change in height alone, must reuse the kept lines.
 */
#include "PelimorUI/kit/KeptText.h"

#include "PelimorUI/kit/Fonts.h"

#include <QImage>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

using namespace pelimor;

namespace {

// A mid grey under the text, where antialiased edges show any difference in placement.
QImage drawn(const QFont &font, qreal scale, const std::function<void(QPainter &)> &draw) {
    // At scale 2 the image is 440×90·2 = 440×180 physical pixels. The device pixel ratio below
    // keeps its logical size at 220×90, so every case box uses the same coordinates at either
    // scale.
    QImage image((QSizeF(220, 90) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(QColor(0x80, 0x80, 0x80));
    QPainter p(&image);
    p.setFont(font);
    p.setPen(QColor(0x20, 0x30, 0x10));
    // The caller's drawing runs last, on the prepared painter, so the reference and KeptText get
    // the same font, pen and background.
    draw(p);
    return image;
}

} // namespace

// Kept lines must give exactly the painter's own drawing of the text, the first time and every time
// after, in each box the panel puts its texts in.
TEST(KeptTextTest, DrawsWhatThePainterDraws) {
    // Wider than every box it is used with, so it either wraps or overflows.
    const QString longText = QStringLiteral(
        "Pelimor keeps the computer awake while your agents work, and lets it sleep when they stop");
    struct Case {
        const char *what;
        QString text;
        QFont font;
        QRectF box;
        int flags;
    } cases[] = {
        {"one line, centred vertically",
         "Keep the screen on",
         Fonts::system(13),
         {6, 6, 200, 24},
         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine},
        {"at a fractional place",
         "Claude Code",
         Fonts::system(13, QFont::DemiBold),
         {6.5, 3.25, 180, 17.5},
         Qt::AlignLeft | Qt::AlignVCenter},
        {"caption with letter spacing",
         "KEEP AWAKE",
         Fonts::caption(),
         {0, 0, 200, 14},
         Qt::AlignLeft | Qt::AlignVCenter},
        {"wrapped in a tall box",
         longText,
         Fonts::system(12),
         {4, 2, 150, 80},
         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs | Qt::TextForceLeftToRight},
        {"wrapped, the box too short: cut at its bottom",
         longText,
         Fonts::system(12),
         {4, 2, 150, 22},
         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap},
        {"wrapped, the box too short, centred: placed by the lines that fit",
         longText,
         Fonts::system(12),
         {4, 2, 150, 22},
         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap},
        {"line breaks and a tab in one line",
         "two\nlines\tand a tab",
         Fonts::system(12),
         {0, 0, 200, 20},
         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine},
        {"line breaks kept",
         "two\nlines",
         Fonts::system(12),
         {0, 0, 200, 60},
         Qt::AlignLeft | Qt::AlignBottom},
        {"centred and right", "1 h", Fonts::system(12, QFont::DemiBold), {0, 0, 60, 30}, Qt::AlignCenter},
        {"right", "until 11:00 AM", Fonts::system(11), {0, 0, 200, 30}, Qt::AlignRight | Qt::AlignVCenter},
        {"wider than its box",
         longText,
         Fonts::system(13),
         {10, 10, 100, 20},
         Qt::AlignLeft | Qt::AlignVCenter},
        {"right to left",
         QString::fromUtf8("שלום עולם"),
         Fonts::system(13),
         {0, 0, 200, 20},
         Qt::AlignLeft | Qt::AlignVCenter},
        {"left to the painter: underlined",
         "Open Pelimor",
         [] {
             // Underlining is set on the font rather than through flags, which makes this case
             // differ from the plain one only in decoration.
             QFont font = Fonts::system(13);
             font.setUnderline(true);
             return font;
         }(),
         {0, 0, 200, 20},
         Qt::AlignLeft | Qt::AlignVCenter},
        {"left to the painter: a tab stop",
         "a\tb",
         Fonts::system(13),
         {0, 0, 200, 20},
         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextExpandTabs},
    };
    // Every case runs at both ratios, since glyph placement at fractional positions can differ
    // between them.
    for (const qreal scale : {1.0, 2.0}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << " at " << scale);
            // The painter's own drawing is the reference that both KeptText draws must match pixel
            // for pixel.
            const QImage fresh =
                drawn(c.font, scale, [&](QPainter &p) { p.drawText(c.box, c.flags, c.text); });
            // A fresh KeptText per case makes the first draw lay the text out; the second draw
            // must come from the kept lines.
            KeptText kept;
            EXPECT_TRUE(drawn(c.font, scale, [&](QPainter &p) { kept.draw(p, c.box, c.flags, c.text); }) ==
                        fresh);
            EXPECT_TRUE(drawn(c.font, scale, [&](QPainter &p) { kept.draw(p, c.box, c.flags, c.text); }) ==
                        fresh)
                << "from the kept lines";
        }
    }
}

TEST(KeptTextTest, LaysOutAgainOnlyWhenWordsFontOrWidthChange) {
    KeptText kept;
    const QFont font = Fonts::system(12);
    // Word wrap makes the line breaks depend on the box width, which is what the sequence below
    // varies.
    const int wrap = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    // Checks that each draw matches the painter's own drawing, then reports whether that draw
    // reused the kept lines.
    const auto draw = [&](const QFont &f, const QRectF &box, const QString &text) {
        const QImage fresh = drawn(f, 1, [&](QPainter &p) { p.drawText(box, wrap, text); });
        EXPECT_TRUE(drawn(f, 1, [&](QPainter &p) { kept.draw(p, box, wrap, text); }) == fresh);
        return kept.wasKept();
    };
    // Nothing is kept yet, so the first draw lays out.
    EXPECT_FALSE(draw(font, {0, 0, 120, 80}, "Stay awake while your agents work"));
    EXPECT_TRUE(draw(font, {0, 0, 120, 80}, "Stay awake while your agents work"));
    // The box moves and shrinks from 80 to 30 in height but keeps width 120, so the breaks are
    // unchanged and the lines are reused.
    EXPECT_TRUE(draw(font, {8, 4, 120, 30}, "Stay awake while your agents work"))
        << "moved, shorter: same lines";
    // Width 90 instead of 120 can move the line breaks, so the text is laid out again.
    EXPECT_FALSE(draw(font, {0, 0, 90, 80}, "Stay awake while your agents work")) << "narrower";
    EXPECT_FALSE(draw(font, {0, 0, 90, 80}, "Stay awake for a set time")) << "other words";
    EXPECT_FALSE(draw(Fonts::system(12, QFont::DemiBold), {0, 0, 90, 80}, "Stay awake for a set time"))
        << "other font";
    // Repeating the last font, box and text reuses what the previous draw kept.
    EXPECT_TRUE(draw(Fonts::system(12, QFont::DemiBold), {0, 0, 90, 80}, "Stay awake for a set time"));
}
