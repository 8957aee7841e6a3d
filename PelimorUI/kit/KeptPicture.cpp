#include "PelimorUI/kit/KeptPicture.h"

#include <QPainter>
#include <QWidget>

namespace pelimor {

void KeptPicture::paint(QPainter &p, const QWidget &widget, QSize size, const QString &key,
                        const std::function<void(QPainter &)> &draw, std::optional<QColor> ground) {
    if (widget.window()->testAttribute(Qt::WA_DontShowOnScreen)) {
        draw(p);
        return;
    }
    const qreal scale = widget.devicePixelRatioF();
    const QString full = QStringLiteral("%1x%2@%3 %4 ")
                             .arg(size.width())
                             .arg(size.height())
                             .arg(scale)
                             .arg(ground ? ground->name(QColor::HexArgb) : QString()) +
                         key;
    if (full != key_ || picture_.isNull()) {
        key_ = full;
        picture_ = QPixmap((QSizeF(size) * scale).toSize());
        picture_.setDevicePixelRatio(scale);
        picture_.fill(ground && ground->alpha() == 255 ? *ground : QColor(Qt::transparent));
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
