/*
 * Draws the application icon, a shadowed white rounded square with the logo centred on it, in a
 * fixed canvas coordinate space; the widget scales that space to fit itself, while the static
 * paint lets other code draw the same icon into any painter already scaled to the canvas.
 */
#include "PelimorUI/preview/AppIconView.h"

#include "PelimorUI/kit/ContinuousCorners.h"
#include "PelimorUI/kit/KitAccessibility.h"
#include "PelimorUI/kit/PelimorLogo.h"
#include "PelimorUI/kit/Shadow.h"

#include <QPainter>
#include <algorithm>

namespace pelimor {

namespace {

constexpr qreal plate = 824;
constexpr qreal plateRadius = 185;
constexpr qreal logoSize = 600;

} // namespace

AppIconView::AppIconView(QWidget *parent) : QWidget(parent) {
    KitAccessibility::markDecorative(this);
}

QSize AppIconView::sizeHint() const {
    return {static_cast<int>(canvas), static_cast<int>(canvas)};
}

void AppIconView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // The shorter side sets the scale and the square is centred, so a 300×200 widget draws a
    // 200-unit icon shifted 50 to the right.
    const qreal side = std::min(width(), height());
    p.translate((width() - side) / 2, (height() - side) / 2);
    p.scale(side / canvas, side / canvas);
    paint(p);
}

void AppIconView::paint(QPainter &painter) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal inset = (canvas - plate) / 2;
    const QPainterPath square = ContinuousCorners::path(QRectF(inset, inset, plate, plate), plateRadius);
    Shadow::draw(painter, square, QColor::fromRgbF(0, 0, 0, 0.22f), 18, QPointF(0, 10));
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.06f), 4));
    painter.setBrush(Qt::white);
    painter.drawPath(square);
    const qreal at = (canvas - logoSize) / 2;
    PelimorLogo::paint(painter, QRectF(at, at, logoSize, logoSize), true);
    painter.restore();
}

} // namespace pelimor
