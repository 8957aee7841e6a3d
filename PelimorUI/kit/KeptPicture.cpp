#include "PelimorUI/kit/KeptPicture.h"

#include <QPainter>
#include <QWidget>

namespace pelimor {

void KeptPicture::paint(QPainter &p, const QWidget &widget, QSize size, const QString &key,
                        const std::function<void(QPainter &)> &draw) {
    if (widget.window()->testAttribute(Qt::WA_DontShowOnScreen)) {
        draw(p);
        return;
    }
    const qreal scale = widget.devicePixelRatioF();
    const QString full = QStringLiteral("%1x%2@%3 ").arg(size.width()).arg(size.height()).arg(scale) + key;
    if (full != key_ || picture_.isNull()) {
        key_ = full;
        picture_ = QPixmap((QSizeF(size) * scale).toSize());
        picture_.setDevicePixelRatio(scale);
        picture_.fill(Qt::transparent);
        QPainter onPicture(&picture_);
        draw(onPicture);
    }
    p.drawPixmap(0, 0, picture_);
}

void KeptPicture::clear() {
    picture_ = QPixmap();
    key_.clear();
}

} // namespace pelimor
