#include "PelimorUI/kit/ContinuousCorners.h"

#include <algorithm>

namespace pelimor {

namespace {

// The curve starts this many radii from the corner, and its control points sit this far along the
// way to the corner. Together they put the curve's apex where a circular corner of the same radius
// has it, while the bend begins earlier and gentler than a circle's.
constexpr qreal reach = 1.528;
constexpr qreal pull = 0.822;

} // namespace

QPainterPath ContinuousCorners::path(const QRectF &rect, qreal radius) {
    QPainterPath path;
    const qreal half = std::min(rect.width(), rect.height()) / 2;
    const qreal r = std::clamp(radius, 0.0, half);
    const qreal d = r * reach;
    if (r <= 0 || d > half) {
        path.addRoundedRect(rect, r, r);
        return path;
    }
    const qreal c = d * (1 - pull);
    const qreal l = rect.left(), t = rect.top(), rt = rect.right(), b = rect.bottom();
    path.moveTo(l + d, t);
    path.lineTo(rt - d, t);
    path.cubicTo(rt - c, t, rt, t + c, rt, t + d);
    path.lineTo(rt, b - d);
    path.cubicTo(rt, b - c, rt - c, b, rt - d, b);
    path.lineTo(l + d, b);
    path.cubicTo(l + c, b, l, b - c, l, b - d);
    path.lineTo(l, t + d);
    path.cubicTo(l, t + c, l + c, t, l + d, t);
    path.closeSubpath();
    return path;
}

} // namespace pelimor
