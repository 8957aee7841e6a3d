/*
 * Shows a caption upper-cased while its accessible name keeps the text as given. Size and painting
 * both use the caption font and the same stored upper-case string, so the measured width matches
 * what is drawn.
 */
#include "PelimorUI/kit/SectionCaption.h"

#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/KitAccessibility.h"
#include "PelimorUI/kit/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace pelimor {

SectionCaption::SectionCaption(const QString &text, QWidget *parent)
    : QWidget(parent), text_(text.toUpper()) {
    KitAccessibility::setRole(this, QAccessible::Heading);
    // The name is the original text, not the upper-cased one drawn.
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize SectionCaption::sizeHint() const {
    const QFontMetricsF metrics(Fonts::caption());
    // Measured on the upper-cased string, which is wider than the original in most fonts.
    return QSizeF(std::ceil(metrics.horizontalAdvance(text_)), std::ceil(metrics.height())).toSize();
}

QSize SectionCaption::minimumSizeHint() const {
    return sizeHint();
}

void SectionCaption::paintEvent(QPaintEvent *) {
    const QColor ink = Theme::secondary.in(this);
    QPainter p(this);
    p.setFont(Fonts::caption());
    p.setPen(ink);
    p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

} // namespace pelimor
