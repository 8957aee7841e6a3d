/*
 * Builds the fruit outline and the leaf once, on first call, in function-local statics. Callers
 * get a const reference to that single shared path.
 */
#include "PelimorUI/kit/PomelixGeometry.h"

namespace pelimor {

const QPainterPath &PomelixGeometry::pear() {
    static const QPainterPath path = [] {
        QPainterPath p;
        // The outline starts and ends at (32, 3), the top. It spans x 8.5 to 55.5 and reaches y 62
        // at the bottom.
        p.moveTo(32, 3);
        p.cubicTo(40.5, 3, 46.5, 10.5, 48.5, 20.5);
        p.cubicTo(50.2, 29, 55.5, 36.5, 55.5, 45.5);
        p.cubicTo(55.5, 55.5, 45.5, 62, 32, 62);
        p.cubicTo(18.5, 62, 8.5, 55.5, 8.5, 45.5);
        p.cubicTo(8.5, 36.5, 13.8, 29, 15.5, 20.5);
        p.cubicTo(17.5, 10.5, 23.5, 3, 32, 3);
        p.closeSubpath();
        return p;
    }();
    return path;
}

const QPainterPath &PomelixGeometry::leaf() {
    static const QPainterPath path = [] {
        QPainterPath p;
        // Two cubic segments run out to the tip at (44.8, 1.4) and back. Closing the path joins
        // (33.5, 6.6) to the start.
        p.moveTo(33.5, 5.5);
        p.cubicTo(36, 1.6, 41, 0.2, 44.8, 1.4);
        p.cubicTo(43.4, 5.2, 38.8, 7.8, 33.5, 6.6);
        p.closeSubpath();
        return p;
    }();
    return path;
}

} // namespace pelimor
