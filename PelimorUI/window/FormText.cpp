/*
 * Draws a string directly with QPainter and reports its own sizes to layouts. A wrapping text
 * declares height-for-width and measures the wrapped block at the width offered; a one-line text
 * has a fixed size equal to its measured advance, or its tabular width when tabular digits are on.
 * Setters that change the size call updateGeometry so layouts measure again, while colour and
 * alignment changes only repaint.
 */
#include "PelimorUI/window/FormText.h"

#include "PelimorUI/kit/Fonts.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace pelimor {

namespace {

/// A wrapping text may be squeezed to this width before its words break anywhere.
constexpr int minimumWrapWidth = 80;

// Measuring uses left alignment; horizontal alignment does not change where lines break, so the
// painted text has the measured height.
constexpr int wrapFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;

} // namespace

FormText::FormText(const QString &text, const QFont &font, Color color, bool wraps, QWidget *parent)
    : QWidget(parent), text_(text), color_(color), wraps_(wraps) {
    setFont(font);
    // A fixed height would cap a wrapping text at its one-line hint, whatever its width needs.
    QSizePolicy policy(wraps ? QSizePolicy::Preferred : QSizePolicy::Fixed,
                       wraps ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    policy.setHeightForWidth(wraps);
    setSizePolicy(policy);
    setAccessibleName(text);
}

void FormText::setText(const QString &text) {
    if (text_ == text) {
        return;
    }
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void FormText::setColor(Color color) {
    color_ = color;
    update();
}

void FormText::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

void FormText::setTabular(bool tabular) {
    // Tabular digits apply only to one-line text; a wrapping text ignores the request.
    tabular_ = tabular && !wraps_;
    updateGeometry();
    update();
}

int FormText::heightForWidth(int width) const {
    const QFontMetrics metrics(font());
    if (!wraps_ || text_.isEmpty()) {
        return metrics.height();
    }
    // The width is floored at 1 so a zero or negative width can still be measured, and the very
    // tall box lets the text wrap freely; a text that breaks into three lines reports about three
    // line heights.
    return metrics.boundingRect(QRect(0, 0, std::max(width, 1), 100000), wrapFlags, text_).height();
}

QSize FormText::sizeHint() const {
    const QFontMetrics metrics(font());
    const int width = tabular_ ? static_cast<int>(std::ceil(Fonts::tabularWidth(font(), text_)))
                               : metrics.horizontalAdvance(text_);
    // The hint always measures the text on one line, even for a wrapping text.
    return {width + 1, metrics.height()};
}

QSize FormText::minimumSizeHint() const {
    if (!wraps_) {
        return sizeHint();
    }
    const QSize natural = sizeHint();
    // A wrapping text may shrink to 80 pixels or its natural width, whichever is less: a 200-pixel
    // text reports 80, a 50-pixel one stays 50.
    return {std::min(natural.width(), minimumWrapWidth), natural.height()};
}

void FormText::paintEvent(QPaintEvent *) {
    QPainter p(this);
    if (!isEnabled()) {
        // A disabled text is drawn at half opacity over its usual colour.
        p.setOpacity(0.5);
    }
    p.setFont(font());
    p.setPen(color_.in(this));
    if (tabular_) {
        const QFontMetricsF metrics(font());
        const qreal textWidth = Fonts::tabularWidth(font(), text_);
        // Right alignment places the tabular run so that its measured width ends at the widget's
        // right edge; any other alignment starts it at x 0, with the baseline one ascent down.
        const qreal x = (alignment_ & Qt::AlignRight) ? width() - textWidth : 0;
        Fonts::drawTabular(p, QPointF(x, metrics.ascent()), text_);
        return;
    }
    const int flags = (wraps_ ? Qt::TextWordWrap : 0) | Qt::AlignTop | static_cast<int>(alignment_);
    p.drawText(rect(), flags, text_);
}

} // namespace pelimor
