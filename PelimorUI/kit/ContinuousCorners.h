#pragma once
// Rounded rectangles whose corners ease into their sides instead of meeting them as a quarter
// circle, the softer look the interface's cards, tiles and the application icon use.

#include <QPainterPath>
#include <QRectF>

namespace pelimor {

struct ContinuousCorners {
    ContinuousCorners() = delete;

    /// A closed rounded rectangle. A radius that leaves no straight side (a capsule) falls back
    /// to circular corners, so a capsule stays a capsule.
    static QPainterPath path(const QRectF &rect, qreal radius);
};

} // namespace pelimor
