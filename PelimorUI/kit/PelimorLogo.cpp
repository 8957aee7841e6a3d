/*
 * Paints the pear logo in design units, scaled to the square it is given. It draws nested pear
 * layers from the skin inward, a leaf with a vein, a pit, and then an open eye when awake or a
 * closed eye with lashes when not. The static paint works on any painter, and the widget's
 * paintEvent is one caller of it. The widget itself has a fixed size, is decorative, and lets
 * mouse events through.
 */
#include "PelimorUI/kit/PelimorLogo.h"

#include "PelimorUI/kit/Color.h"
#include "PelimorUI/kit/KitAccessibility.h"
#include "PelimorUI/kit/PomelixGeometry.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace pelimor {

namespace {

const QColor skin = Color::sRGB(0x2E4F1C);
const QColor secondLayer = Color::sRGB(0x5B8A34);
const QColor thirdLayer = Color::sRGB(0xCFE08F);
const QColor flesh = Color::sRGB(0xEEF4C8);
const QColor leafColor = Color::sRGB(0x79A94A);
const QColor veinColor = Color::sRGB(0x4F7A2C);
const QColor pitColor = Color::sRGB(0x8A5530);
const QColor pitShade = Color::sRGB(0x6A3A1B);
const QColor eyeColor = Color::sRGB(0x26140A);

QPainterPath layer(qreal scale) {
    // Scaled about a point below the middle, so the rim left by each smaller layer is thicker at the
    // top than at the bottom.
    QTransform t;
    t.translate(32, 37);
    t.scale(scale, scale);
    t.translate(-32, -37);
    return t.map(PomelixGeometry::pear());
}

QPen strokePen(const QColor &color, qreal width) {
    QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

} // namespace

PelimorLogo::PelimorLogo(bool awake, qreal size, QWidget *parent)
    : QWidget(parent), awake_(awake), size_(size) {
    KitAccessibility::markDecorative(this);
    // Clicks fall through to whatever lies under the logo.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The fixed size is the size rounded up, so 27.5 gives 28 × 28; sizeHint repeats the same
    // rounding.
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(side, side);
}

void PelimorLogo::setAwake(bool awake) {
    if (awake_ == awake) {
        return;
    }
    awake_ = awake;
    update();
}

QSize PelimorLogo::sizeHint() const {
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

void PelimorLogo::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    paint(painter, QRectF(0, 0, size_, size_), awake_);
}

void PelimorLogo::paint(QPainter &painter, const QRectF &square, bool awake) {
    // The shorter side decides, so a non-square rect gets the logo at that side from its top-left
    // corner. An empty or negative rect draws nothing.
    const qreal side = std::min(square.width(), square.height());
    if (side <= 0) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(square.topLeft());
    // Every coordinate below is in PomelixGeometry's design units. For example, a side half of
    // designSize halves each one.
    painter.scale(side / PomelixGeometry::designSize, side / PomelixGeometry::designSize);
    painter.setPen(Qt::NoPen);

    // Drawn largest first. Each smaller layer covers the middle of the one before and leaves a rim
    // of that layer's colour.
    const std::pair<qreal, QColor> layers[] = {
        {1.0, skin}, {0.93, secondLayer}, {0.86, thirdLayer}, {0.72, flesh}};
    for (const auto &[scale, color] : layers) {
        QPainterPath path = layer(scale);
        // Winding fill keeps overlapping subpaths of the pear filled instead of cutting holes
        // where they cross.
        path.setFillRule(Qt::WindingFill);
        painter.setBrush(color);
        painter.drawPath(path);
    }

    painter.setBrush(leafColor);
    painter.drawPath(PomelixGeometry::leaf());

    QPainterPath vein;
    vein.moveTo(33.5, 6.2);
    vein.cubicTo(36.5, 4.2, 39.6, 3, 42.6, 2.4);
    // The vein is an open curve drawn as a stroke. The brush is cleared so the area under the
    // curve is not filled.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(strokePen(veinColor, 0.8));
    painter.drawPath(vein);

    painter.setPen(Qt::NoPen);
    painter.setBrush(pitColor);
    painter.drawEllipse(QRectF(21.5, 31.5, 21, 21));
    painter.setBrush(pitShade);
    // The shade is slightly smaller and sits higher, so it covers the pit's top. This leaves a
    // crescent of the lighter pit colour along the bottom.
    painter.drawEllipse(QRectF(21.8, 30.6, 20.4, 20.4));

    if (awake) {
        painter.setBrush(eyeColor);
        painter.drawEllipse(QRectF(26.6, 36.1, 10.8, 10.8));
        painter.setBrush(Qt::white);
        // A white highlight at the eye's upper right, followed by a smaller, fainter glint at its
        // lower left.
        painter.drawEllipse(QRectF(33.1, 35.9, 4.6, 4.6));
        QColor glint = Qt::white;
        glint.setAlphaF(0.7);
        painter.setBrush(glint);
        painter.drawEllipse(QRectF(28.5, 43.3, 1.8, 1.8));
    } else {
        QPainterPath eye;
        eye.moveTo(25.6, 42.4);
        // The control point lies below both ends, so the closed eye curves downward. The three
        // short lashes are drawn under it.
        eye.quadTo(32, 47.6, 38.4, 42.4);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(strokePen(eyeColor, 2.2));
        painter.drawPath(eye);
        painter.setPen(strokePen(eyeColor, 1.5));
        painter.drawLine(QPointF(27.4, 45.1), QPointF(26.3, 47.1));
        painter.drawLine(QPointF(32, 46.5), QPointF(32, 48.8));
        painter.drawLine(QPointF(36.6, 45.1), QPointF(37.7, 47.1));
    }
    // Restores the transform, pen and brush, so whatever the caller draws next is not affected.
    painter.restore();
}

} // namespace pelimor
