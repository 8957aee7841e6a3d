/*
 * Checks how MenuBarGlyphImage turns a MenuBarGlyph flag set (manual, agent, paused, needsYou)
 * into the menu-bar picture and how it describes it. MenuBarGlyphImage::of returns a cached image
 * per value, which gives the letters, logical size, fill state, pause bars and accessible
 * description. Pixel tests render it through toImage at a fixed scale and read alpha at points of
 * the 64-unit fruit drawing, mapped into glyph units. The file also covers drawing straight onto a
 * caller's painter, a one-colour mask icon, and a two-colour icon whose edge must surround the ink
 * and stay inside the pixmap.
 */
#include "PelimorUI/kit/MenuBarGlyphImage.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>

using namespace pelimor;

namespace {

// Pixels per glyph unit for every rendered image. alphaAt multiplies unit coordinates by this and
// truncates them to pixel indices.
constexpr qreal scale = 4;

// Alpha of the glyph's own image at a point given in its units.
int alphaAt(const QImage &image, qreal x, qreal y) {
    return qAlpha(image.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale)));
}

// A point of the 64-unit fruit drawing in the glyph's units.
QPointF fruit(qreal x, qreal y) {
    // Scales 64 drawing units onto 17 glyph units with a 0.5 offset. For example, 32 maps to 0.5 +
    // 8.5 = 9, and the fruit spans 0.5 to 17.5.
    return {0.5 + x * 17 / 64, 0.5 + y * 17 / 64};
}

qreal textWidth(const QString &letters) {
    // The expected width of a lettered glyph is the text's advance in the glyph's own font,
    // rounded up, plus 20 units.
    return std::ceil(QFontMetricsF(MenuBarGlyphImage::textFont()).horizontalAdvance(letters)) + 20;
}

} // namespace

// Only states with letters have a computed width. The off state is 18 wide and the paused state is
// 27 wide, and every state is 18 high. When a mode is on, needsYou wins over paused and shows "!"
// without bars. Without a mode, paused and needsYou count as off.
TEST(MenuBarGlyphImageTest, LettersWidthAndDescriptionPerState) {
    struct Case {
        MenuBarGlyph glyph;
        const char *letters;
        bool filled;
        bool pauseBars;
        qreal width; // 0: the letters' width plus 20
        const char *description;
    } cases[] = {
        {{}, "", false, false, 18, "Pelimor off"},
        {{.manual = true}, "M", true, false, 0, "Pelimor on (M)"},
        {{.agent = true}, "A", true, false, 0, "Pelimor on (A)"},
        {{.manual = true, .agent = true}, "MA", true, false, 0, "Pelimor on (MA)"},
        {{.agent = true, .paused = true}, "", true, true, 27, "Pelimor paused"},
        {{.manual = true, .paused = true}, "", true, true, 27, "Pelimor paused"},
        {{.agent = true, .needsYou = true}, "!", true, false, 0, "Pelimor: an agent needs you"},
        {{.agent = true, .paused = true, .needsYou = true},
         "!",
         true,
         false,
         0,
         "Pelimor: an agent needs you"},
        {{.paused = true}, "", false, false, 18, "Pelimor off"},
        {{.needsYou = true}, "", false, false, 18, "Pelimor off"},
        {{.paused = true, .needsYou = true}, "", false, false, 18, "Pelimor off"},
    };
    for (const Case &c : cases) {
        const MenuBarGlyph &g = c.glyph;
        // Prints the four flags as digits so a failing row can be told apart.
        SCOPED_TRACE(testing::Message() << g.manual << g.agent << g.paused << g.needsYou);
        const MenuBarGlyphImage &image = MenuBarGlyphImage::of(g);
        EXPECT_EQ(MenuBarGlyphImage::letters(g), c.letters);
        EXPECT_EQ(image.filled(), c.filled);
        EXPECT_EQ(image.drawsPauseBars(), c.pauseBars);
        EXPECT_EQ(image.size().width(), c.width > 0 ? c.width : textWidth(c.letters));
        EXPECT_EQ(image.size().height(), 18);
        EXPECT_EQ(image.accessibleDescription(), c.description);
        const QImage pixels = image.toImage(scale);
        // The rendered image is the logical size times the scale, so 18 × 18 becomes 72 × 72.
        EXPECT_EQ(pixels.size(), (image.size() * scale).toSize());
    }
}

// The cache is keyed by value: two equal glyphs built separately return the same object, and a
// different value returns another one.
TEST(MenuBarGlyphImageTest, EachValueIsRenderedOnceAndThenReused) {
    const MenuBarGlyph manual{.manual = true};
    const MenuBarGlyphImage &first = MenuBarGlyphImage::of(manual);
    const MenuBarGlyphImage &again = MenuBarGlyphImage::of(MenuBarGlyph{.manual = true});
    EXPECT_EQ(&first, &again);
    EXPECT_NE(&first, &MenuBarGlyphImage::of(MenuBarGlyph{.agent = true}));
    EXPECT_EQ(first.glyph(), manual);
}

TEST(MenuBarGlyphImageTest, FilledFruitHasAHollowRingAroundASolidPit) {
    const QImage on = MenuBarGlyphImage::of({.agent = true}).toImage(scale);
    // Three points down the fruit's middle: the solid body, the hollow ring around the pit, and
    // the pit.
    const QPointF body = fruit(32, 15), ring = fruit(32, 32.5), pit = fruit(32, 41);
    EXPECT_EQ(alphaAt(on, body.x(), body.y()), 255);
    EXPECT_EQ(alphaAt(on, ring.x(), ring.y()), 0);
    EXPECT_EQ(alphaAt(on, pit.x(), pit.y()), 255);

    // Off: an outline only, nothing inside, and a closed eye where the pit would be.
    const QImage off = MenuBarGlyphImage::of({}).toImage(scale);
    EXPECT_EQ(alphaAt(off, body.x(), body.y()), 0);
    EXPECT_EQ(alphaAt(off, fruit(32, 3).x(), fruit(32, 3).y() + 0.1), 255);
    EXPECT_EQ(alphaAt(off, fruit(32, 45.2).x(), fruit(32, 45.2).y()), 255);
}

// The bars are sampled beyond x 17.5, where the fruit ends. Both bars are opaque at half height,
// the gap between them is clear, and y 15 lies below them.
TEST(MenuBarGlyphImageTest, PauseBarsStandAfterTheFruit) {
    const QImage paused = MenuBarGlyphImage::of({.manual = true, .paused = true}).toImage(scale);
    EXPECT_EQ(alphaAt(paused, 21.2, 9), 255);
    EXPECT_EQ(alphaAt(paused, 25.8, 9), 255);
    EXPECT_EQ(alphaAt(paused, 23.5, 9), 0);  // the gap between the bars
    EXPECT_EQ(alphaAt(paused, 21.2, 15), 0); // below them
}

TEST(MenuBarGlyphImageTest, APauseWithoutAModeIsDrawnLikeNothingSet) {
    // Comparing the two images compares them pixel by pixel, so a pause or a needsYou without a
    // mode must leave no trace.
    EXPECT_EQ(MenuBarGlyphImage::of({.paused = true}).toImage(scale),
              MenuBarGlyphImage::of({}).toImage(scale));
    EXPECT_EQ(MenuBarGlyphImage::of({.needsYou = true}).toImage(scale),
              MenuBarGlyphImage::of({}).toImage(scale));
}

// The ring is transparent in the glyph's own image, yet drawing onto a red canvas must leave red
// showing there. So the ring is left unpainted rather than cleared out of the destination, while
// the pit takes the given blue ink.
TEST(MenuBarGlyphImageTest, TheRingClearsOnlyTheGlyphNotWhatLiesBeneath) {
    QImage canvas(80, 80, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::red);
    // A ratio of 4 makes the 80-pixel canvas 20 units wide, which is room for the whole 17.5-unit
    // fruit.
    canvas.setDevicePixelRatio(scale);
    QPainter painter(&canvas);
    ASSERT_TRUE(MenuBarGlyphImage::of({.agent = true}).draw(&painter, {}, Qt::blue));
    painter.end();
    const QPointF ring = fruit(32, 32.5), pit = fruit(32, 41);
    EXPECT_EQ(canvas.pixel(int(ring.x() * scale), int(ring.y() * scale)), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(int(pit.x() * scale), int(pit.y() * scale)), qRgb(0, 0, 255));
}

TEST(MenuBarGlyphImageTest, DrawingWithoutAnActivePainterDrawsNothing) {
    const MenuBarGlyphImage &image = MenuBarGlyphImage::of({});
    // draw reports false, with nothing drawn, for a null painter and for a painter never begun on
    // a device.
    EXPECT_FALSE(image.draw(nullptr));
    QPainter idle;
    EXPECT_FALSE(image.draw(&idle));
}

TEST(MenuBarGlyphImageTest, TheIconIsAMaskThatDrawsAtTheSizeAskedFor) {
    const QIcon icon = MenuBarGlyphImage::of({.manual = true, .agent = true}).icon();
    // A mask icon lets the platform recolour it. Asked for 64 × 22, it must still yield a pixmap
    // with some ink.
    EXPECT_TRUE(icon.isMask());
    const QPixmap pixmap = icon.pixmap(QSize(64, 22));
    ASSERT_FALSE(pixmap.isNull());
    const QImage image = pixmap.toImage();
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            inked += qAlpha(image.pixel(x, y)) > 0;
        }
    }
    EXPECT_GT(inked, 50);
}

TEST(MenuBarGlyphImageTest, AnEdgedIconOutlinesEveryShapeAndKeepsTheEdgeInsideTheIcon) {
    const QColor ink(0, 0, 255), edge(255, 0, 0);
    for (const MenuBarGlyph glyph :
         {MenuBarGlyph{}, MenuBarGlyph{.agent = true}, MenuBarGlyph{.manual = true, .paused = true}}) {
        SCOPED_TRACE(MenuBarGlyphImage::letters(glyph).toStdString());
        const QIcon icon = MenuBarGlyphImage::of(glyph).icon(ink, edge);
        // Giving the icon an ink and an edge colour makes it a coloured image, no longer a mask.
        EXPECT_FALSE(icon.isMask()) << "two colours are no mask";
        for (const QSize size : {QSize(22, 22), QSize(44, 44), QSize(64, 22)}) {
            const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
            int inked = 0, edged = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb p = image.pixel(x, y);
                    const bool border = x == 0 || y == 0 || x == image.width() - 1 || y == image.height() - 1;
                    // Any ink on the outermost pixel row or column would mean the edge was clipped
                    // at the icon's bounds. This also keeps the neighbour reads below inside the
                    // image.
                    EXPECT_FALSE(border && qAlpha(p) > 0) << "cut off at " << x << "," << y;
                    // Only fully opaque pixels are sorted into ink or edge, and partly transparent
                    // smoothing pixels are skipped.
                    if (qAlpha(p) < 255) {
                        continue;
                    }
                    // Mostly ink or mostly edge: the smoothed pixels between them are a mix.
                    const bool isInk = qBlue(p) > 160 && qRed(p) < 96;
                    inked += isInk;
                    edged += qRed(p) > 160 && qBlue(p) < 96;
                    // Ink touches only ink or the edge (give or take some smoothing), never the
                    // background.
                    if (isInk) {
                        for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                            // Every ink pixel's four neighbours must be nearly opaque, so the edge
                            // surrounds the ink with no background showing through.
                            EXPECT_GT(qAlpha(image.pixel(QPoint(x, y) + d)), 192);
                        }
                    }
                }
            }
            // At least some pixels of each colour must appear at every size, so neither the ink
            // nor the edge can vanish without failing the test.
            EXPECT_GT(inked, 20);
            EXPECT_GT(edged, 20);
        }
    }
}
