/*
 * Keeps one widget drawing in a pixmap. The pixmap is keyed on size, device pixel ratio, ground
 * colour and the caller's key, and it is drawn again only when that key or the widget's font
 * changes.
 */
#include "PelimorUI/kit/KeptPicture.h"

#include <QPainter>
#include <QWidget>

namespace pelimor {

void KeptPicture::paint(QPainter &p, const QWidget &widget, QSize size, const QString &key,
                        const std::function<void(QPainter &)> &draw, std::optional<QColor> ground) {
    if (drawnAfresh(widget)) {
        draw(p);
        return;
    }
    const qreal scale = widget.devicePixelRatioF();
    // A 100x40 widget at scale 2 on opaque white with key "dial" gives "100x40@2 #ffffffff dial".
    const QString full = QStringLiteral("%1x%2@%3 %4 ")
                             .arg(size.width())
                             .arg(size.height())
                             .arg(scale)
                             .arg(ground ? ground->name(QColor::HexArgb) : QString()) +
                         key;
    if (full != key_ || widget.font() != font_ || picture_.isNull()) {
        key_ = full;
        font_ = widget.font();
        picture_ = QPixmap((QSizeF(size) * scale).toSize());
        picture_.setDevicePixelRatio(scale);
        // Only a fully opaque ground fills the pixmap. A translucent one leaves it transparent, so
        // the picture blends as drawing directly would.
        picture_.fill(ground && ground->alpha() == 255 ? *ground : QColor(Qt::transparent));
        QPainter onPicture(&picture_);
        draw(onPicture);
    }
    p.drawPixmap(0, 0, picture_);
}

bool KeptPicture::drawnAfresh(const QWidget &widget) {
    return widget.window()->testAttribute(Qt::WA_DontShowOnScreen);
}

} // namespace pelimor
