#pragma once
// The kit's text: the desktop's UI font at the interface's sizes. Sizes are device-independent
// pixels, the unit every layout width and spacing of the interface is given in; a point size would
// grow the text with the screen's DPI against those fixed widths.

#include <QFont>
#include <QString>

class QPainter;
class QPointF;

namespace pelimor {

struct Fonts {
    Fonts() = delete;

    /// The desktop's UI font at `size` pixels and `weight`.
    static QFont system(qreal size, QFont::Weight weight = QFont::Normal);

    /// Section captions ("KEEP AWAKE"): 11 semibold with 0.6 of letter spacing.
    static QFont caption();
    static constexpr qreal captionLetterSpacing = 0.6;

    /// Width of `text` with every digit set in a cell as wide as the font's widest digit, so a
    /// ticking number keeps its width whatever the font's own figures are.
    static qreal tabularWidth(const QFont &font, const QString &text);
    /// Draws `text` that way with the painter's font and pen, `origin` on the baseline at the left.
    static void drawTabular(QPainter &painter, const QPointF &origin, const QString &text);
};

} // namespace pelimor
