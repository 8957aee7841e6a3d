#pragma once
// Drawing on a transparent layer of its own before it joins the picture. Shapes that clear pixels
// (the tray glyph's hollow ring, a tick cut out of a disc) may only clear their own layer, never
// what lies underneath; shadows are blurred on theirs.

#include <QImage>
#include <QRectF>
#include <functional>

class QPainter;

namespace pelimor {

struct OffscreenLayer {
    OffscreenLayer() = delete;

    using Drawing = std::function<void(QPainter &)>;

    /// Device pixels per unit of the painter's current coordinates (at least a tiny positive value).
    static qreal deviceScale(const QPainter &painter);

    /// A transparent image covering `rect` at `scale` pixels per unit, with `drawing` run in
    /// `rect`'s coordinates on it.
    static QImage paint(const QRectF &rect, qreal scale, const Drawing &drawing);

    /// Runs `drawing` on a layer over `rect` at the painter's device resolution and draws the layer.
    static void draw(QPainter &painter, const QRectF &rect, const Drawing &drawing);
};

} // namespace pelimor
