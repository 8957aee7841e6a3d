#pragma once
// Soft drop shadows: a shape's silhouette in one colour, blurred and offset, drawn under the shape.

#include <QColor>
#include <QPainterPath>
#include <QPointF>

class QPainter;

namespace pelimor {

struct Shadow {
    Shadow() = delete;

    /// Draws the shadow of `shape` in `color`; `blurRadius` in the painter's units is twice the
    /// Gaussian's standard deviation, the way interface shadows are usually specified.
    static void draw(QPainter &painter, const QPainterPath &shape, const QColor &color, qreal blurRadius,
                     const QPointF &offset);
};

} // namespace pelimor
