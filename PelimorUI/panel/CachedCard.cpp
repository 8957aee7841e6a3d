#include "PelimorUI/panel/CachedCard.h"

#include "PelimorUI/kit/ContinuousCorners.h"

#include <QPainter>

namespace pelimor {

void CachedCard::paintEvent(QPaintEvent *event) {
    if (window()->testAttribute(Qt::WA_DontShowOnScreen)) {
        // A picture at any scale: the card draws itself, sharp at that scale.
        Card::paintEvent(event);
        return;
    }
    const qreal scale = devicePixelRatioF();
    const QColor fill = colors().fill.in(this);
    const QColor border = colors().border.in(this);
    const QString key = QStringLiteral("%1x%2@%3 %4 %5")
                            .arg(width())
                            .arg(height())
                            .arg(scale)
                            .arg(fill.name(), border.name());
    if (key != key_ || picture_.isNull()) {
        key_ = key;
        picture_ = QPixmap((QSizeF(size()) * scale).toSize());
        picture_.setDevicePixelRatio(scale);
        picture_.fill(Qt::transparent);
        // The card's shape as the kit's card draws it: the outline half a unit in, wholly inside.
        QPainter p(&picture_);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF outer = rect();
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(ContinuousCorners::path(outer, radius()));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(border, 1));
        p.drawPath(ContinuousCorners::path(outer.adjusted(0.5, 0.5, -0.5, -0.5), radius() - 0.5));
    }
    QPainter(this).drawPixmap(0, 0, picture_);
}

} // namespace pelimor
