/*
 * Tests the logo drawing. The outline path is mirror symmetric about x=32 in its 64-unit box. The
 * awake and asleep faces differ only inside one square. Sampled colours down the middle shift with
 * the drawing size. The widget draws the same in both schemes and stays hidden from assistive
 * technologies. Images come from logo(), which paints through PreviewRenderer.
 */
#include "PelimorUI/kit/PelimorLogo.h"

#include "PelimorUI/kit/AgentTile.h"
#include "PelimorUI/kit/Color.h"
#include "PelimorUI/kit/PomelixGeometry.h"
#include "PelimorUI/preview/PreviewRenderer.h"

#include <QAccessible>
#include <QPainter>
#include <gtest/gtest.h>

using namespace pelimor;

namespace {

// Paints the logo into a square of `size` points at `scale` pixels per point. At size 64 and scale
// 4 the image is 256 pixels wide, so a point y is read at pixel row int(y*4).
QImage logo(bool awake, qreal size, qreal scale = 1) {
    return PreviewRenderer::paint(QSizeF(size, size), scale, [&](QPainter &p) {
        PelimorLogo::paint(p, QRectF(0, 0, size, size), awake);
    });
}

} // namespace

TEST(PelimorLogoTest, TheOutlineIsMirrorSymmetric) {
    const QPainterPath &pear = PomelixGeometry::pear();
    int checked = 0;
    // Off-grid sample points, so none lands exactly on the outline.
    for (qreal y = 0.37; y < 64; y += 0.5) {
        for (qreal x = 0.29; x < 32; x += 0.5) {
            ASSERT_EQ(pear.contains(QPointF(x, y)), pear.contains(QPointF(64 - x, y))) << x << ", " << y;
            // Counting inside points keeps an empty path, which would pass the mirror check
            // trivially, from passing the test.
            checked += pear.contains(QPointF(x, y));
        }
    }
    EXPECT_GT(checked, 500);
    const QRectF bounds = pear.boundingRect();
    // Equal margins mean the bounds are centred on 32.
    EXPECT_NEAR(bounds.left(), 64 - bounds.right(), 1e-9);
    EXPECT_NEAR(bounds.top(), 3, 1e-9);
    EXPECT_NEAR(bounds.bottom(), 62, 1e-9);
}

TEST(PelimorLogoTest, AwakeAndAsleepDifferOnlyInTheFace) {
    const QImage awake = logo(true, 64), asleep = logo(false, 64);
    // The face square spans x 24–39 and y 34–49. Outside it every pixel must match, and inside
    // more than 20 must differ.
    const QRect face(24, 34, 16, 16);
    int differentInFace = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool same = awake.pixel(x, y) == asleep.pixel(x, y);
            if (face.contains(x, y)) {
                differentInFace += !same;
            } else {
                ASSERT_TRUE(same) << x << ", " << y;
            }
        }
    }
    EXPECT_GT(differentInFace, 20);
}

TEST(PelimorLogoTest, OneUnitIsOnePointAtSize64AndThePitScalesWithTheSize) {
    const QRgb pit = Color::sRGB(0x8A5530).rgb(), shade = Color::sRGB(0x6A3A1B).rgb(),
               flesh = Color::sRGB(0xEEF4C8).rgb();
    // Straight down the middle: the shade ends at 51, the pit's lighter crescent at 52.5, then flesh.
    const QImage at64 = logo(true, 64, 4);
    // Row 50 lies in the shade, 51.75 lies between 51 and 52.5 in the crescent, and 53 lies past
    // it in the flesh.
    EXPECT_EQ(at64.pixel(32 * 4, int(50.0 * 4)), shade);
    EXPECT_EQ(at64.pixel(32 * 4, int(51.75 * 4)), pit);
    EXPECT_EQ(at64.pixel(32 * 4, int(53.0 * 4)), flesh);
    // At 32 everything halves: the pit's radius is 5.25 and its crescent lies between 25.5 and 26.25.
    const QImage at32 = logo(true, 32, 4);
    // At size 32 the same rows halve to 25, 25.875 and 26.75.
    EXPECT_EQ(at32.pixel(16 * 4, int(25.0 * 4)), shade);
    EXPECT_EQ(at32.pixel(16 * 4, int(25.875 * 4)), pit);
    EXPECT_EQ(at32.pixel(16 * 4, int(26.75 * 4)), flesh);
}

TEST(PelimorLogoTest, KeepsItsColoursInTheDarkScheme) {
    PelimorLogo view(false, 40);
    const QImage light = PreviewRenderer::grab(&view, 40, 2, ColorScheme::light);
    const QImage dark = PreviewRenderer::grab(&view, 40, 2, ColorScheme::dark);
    // Equal images show the logo ignores the scheme, and 40 points at scale 2 gives 80 by 80
    // pixels.
    EXPECT_EQ(light, dark);
    EXPECT_EQ(light.size(), QSize(80, 80));
}

TEST(PelimorLogoTest, DecorativeDrawingsAreHiddenFromAssistiveTechnologies) {
    PelimorLogo logoView(true, 28);
    AgentTile tile(AgentKind::codex);
    // Both widgets must have an empty accessible name and report themselves invisible.
    for (QWidget *widget : {static_cast<QWidget *>(&logoView), static_cast<QWidget *>(&tile)}) {
        SCOPED_TRACE(widget->metaObject()->className());
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(iface, nullptr);
        EXPECT_TRUE(iface->text(QAccessible::Name).isEmpty());
        EXPECT_TRUE(iface->state().invisible);
    }
    EXPECT_TRUE(logoView.testAttribute(Qt::WA_TransparentForMouseEvents));
}
