#pragma once
// The interface's animations: short ease curves, quick for a change of state, slower to fade a
// confirmation away.

#include <QEasingCurve>
#include <QPointF>

namespace pelimor {

struct Motion {
    Motion() = delete;

    /// The switch knob, the title bar's scrolled look, a confirmation fading in.
    static constexpr int quickMs = 150;
    /// A confirmation fading out.
    static constexpr int fadeOutMs = 400;
    /// The scroller fading.
    static constexpr int scrollerMs = 200;

    /// Starts fast and settles (the standard ease-out curve, control points (0, 0) (0.58, 1)).
    static QEasingCurve easeOut() {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return curve;
    }
    /// Starts slowly and leaves fast (control points (0.42, 0) (1, 1)).
    static QEasingCurve easeIn() {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(1, 1), QPointF(1, 1));
        return curve;
    }
};

} // namespace pelimor
