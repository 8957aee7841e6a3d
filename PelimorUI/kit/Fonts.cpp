/*
 * Makes the kit's fonts from the application's default font at whole pixel sizes, and sets digits
 * on a fixed grid. Measuring and drawing both use the widest of the ten digit advances as each
 * digit's cell, so the width reported and the width drawn agree.
 */
#include "PelimorUI/kit/Fonts.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace pelimor {

namespace {

// Walks '0' to '9' by code point and keeps the largest advance. A font with equal figures gives
// their common width.
qreal digitCell(const QFontMetricsF &metrics) {
    qreal widest = 0;
    for (QChar digit = u'0'; digit <= u'9'; digit = QChar(digit.unicode() + 1)) {
        widest = std::max(widest, metrics.horizontalAdvance(digit));
    }
    return widest;
}

} // namespace

QFont Fonts::system(qreal size, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    // Rounds to the nearest pixel and never below 1: 0.4 gives 1, and 12.5 gives 13.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    font.setWeight(weight);
    return font;
}

QFont Fonts::caption() {
    QFont font = system(11, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, captionLetterSpacing);
    return font;
}

qreal Fonts::tabularWidth(const QFont &font, const QString &text) {
    const QFontMetricsF metrics(font);
    const qreal cell = digitCell(metrics);
    qreal width = 0;
    for (const QChar c : text) {
        width += c.isDigit() ? cell : metrics.horizontalAdvance(c);
    }
    return width;
}

void Fonts::drawTabular(QPainter &painter, const QPointF &origin, const QString &text) {
    const QFontMetricsF metrics(painter.font());
    const qreal cell = digitCell(metrics);
    qreal x = origin.x();
    for (const QChar c : text) {
        const qreal advance = metrics.horizontalAdvance(c);
        if (c.isDigit()) {
            // Each digit is centred in its cell. A 6-pixel '1' in an 8-pixel cell starts 1 pixel
            // in, and the pen still moves the full 8.
            painter.drawText(QPointF(x + (cell - advance) / 2, origin.y()), QString(c));
            x += cell;
        } else {
            painter.drawText(QPointF(x, origin.y()), QString(c));
            x += advance;
        }
    }
}

} // namespace pelimor
