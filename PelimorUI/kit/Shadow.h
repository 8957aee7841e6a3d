#pragma once
// Soft drop shadows: a shape's silhouette in one colour, blurred and offset, drawn under the shape.

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>

class QPainter;
class QWidget;

namespace pelimor {

struct Shadow {
    Shadow() = delete;

    /// Draws the shadow of `shape` in `color`; `blurRadius` in the painter's units is twice the
    /// Gaussian's standard deviation, the way interface shadows are usually specified.
    static void draw(QPainter &painter, const QPainterPath &shape, const QColor &color, qreal blurRadius,
                     const QPointF &offset);

    /// A shadow blurred once and kept as a picture: blurring is the costly part, and a control redraws
    /// the same shadow each time it is shown. The picture serves the same shape wherever it sits, in
    /// the same colour and blur at the same scale; anything else blurs it afresh. A widget whose window
    /// is not shown on screen (the preview renders, at any scale) always gets a shadow blurred afresh.
    class Kept {
    public:
        /// Draws as `Shadow::draw` does, for `widget`.
        void draw(QPainter &painter, const QWidget &widget, const QPainterPath &shape, const QColor &color,
                  qreal blurRadius, const QPointF &offset);

        /// Whether the last draw came from the kept picture.
        bool wasKept() const { return wasKept_; }

    private:
        QImage layer_;
        /// The shape as it lies on the picture.
        QPainterPath shape_;
        QColor color_;
        qreal blurRadius_ = -1;
        qreal scale_ = 0;
        bool wasKept_ = false;
    };
};

} // namespace pelimor
