#include "PelimorUI/kit/Shadow.h"

#include "PelimorUI/kit/ContinuousCorners.h"

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

using namespace pelimor;

namespace {

QImage drawn(qreal scale, const std::function<void(QPainter &)> &draw) {
    QImage image((QSizeF(80, 40) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(QColor(0x80, 0x80, 0x80));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return image;
}

QPainterPath knob(QPointF at) {
    QPainterPath path;
    path.addEllipse(QRectF(at, QSizeF(15, 15)));
    return path;
}

} // namespace

// A kept shadow serves its shape wherever it sits (a switch's knob at either end, a segment in any
// place), and must look exactly like the shadow blurred afresh there.
TEST(ShadowTest, AKeptShadowLooksLikeOneBlurredAfresh) {
    struct Step {
        const char *what;
        QPainterPath shape;
        QColor color;
        qreal blur;
        bool kept;
    } steps[] = {
        {"first", knob({4, 6}), QColor(0, 0, 0, 56), 0.8, false},
        {"again", knob({4, 6}), QColor(0, 0, 0, 56), 0.8, true},
        {"moved along", knob({17, 6}), QColor(0, 0, 0, 56), 0.8, true},
        {"moved by a fraction", knob({9.375, 6.5}), QColor(0, 0, 0, 56), 0.8, true},
        {"another colour", knob({9.375, 6.5}), QColor(0, 0, 0, 31), 0.8, false},
        {"another blur", knob({9.375, 6.5}), QColor(0, 0, 0, 31), 1, false},
        {"another shape", ContinuousCorners::path(QRectF(2, 2, 40, 20), 6), QColor(0, 0, 0, 31), 1, false},
        {"that shape again", ContinuousCorners::path(QRectF(2, 2, 40, 20), 6), QColor(0, 0, 0, 31), 1, true},
        {"wider", ContinuousCorners::path(QRectF(30, 12, 44, 20), 6), QColor(0, 0, 0, 31), 1, false},
    };
    // A widget of a window that could be shown on screen, as a switch's is.
    const QWidget widget;
    for (const qreal scale : {1.0, 2.0}) {
        Shadow::Kept kept;
        for (const Step &step : steps) {
            SCOPED_TRACE(::testing::Message() << step.what << " at " << scale);
            const QImage fresh = drawn(scale, [&](QPainter &p) {
                Shadow::draw(p, step.shape, step.color, step.blur, {0, 1});
            });
            EXPECT_TRUE(drawn(scale, [&](QPainter &p) {
                            kept.draw(p, widget, step.shape, step.color, step.blur, {0, 1});
                        }) == fresh);
            EXPECT_EQ(kept.wasKept(), step.kept);
        }
    }
}
