/*
 * Renders a drawing onto a transparent image at the painter's device pixel density, then places
 * that image back over the same rectangle. draw measures the scale, paint builds the image, and
 * draw divides the image's size by the same scale so the layer covers the rect exactly.
 */
#include "PelimorUI/kit/OffscreenLayer.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace pelimor {

qreal OffscreenLayer::deviceScale(const QPainter &painter) {
    // The device transform includes the device's pixel ratio as well as the painter's own scaling.
    const QTransform t = painter.deviceTransform();
    // A uniform scale s has determinant s², so the root gives s back: a 2× display with no other
    // scaling gives 2. The floor keeps draw from dividing by zero.
    return std::max(std::sqrt(std::abs(t.determinant())), 1e-3);
}

QImage OffscreenLayer::paint(const QRectF &rect, qreal scale, const Drawing &drawing) {
    // Rounded up and at least one pixel: 10.2 units at scale 2 gives 21 pixels.
    const int w = std::max(1, static_cast<int>(std::ceil(rect.width() * scale)));
    const int h = std::max(1, static_cast<int>(std::ceil(rect.height() * scale)));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return image;
    }
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(scale, scale);
    p.translate(-rect.topLeft());
    drawing(p);
    p.end();
    return image;
}

void OffscreenLayer::draw(QPainter &painter, const QRectF &rect, const Drawing &drawing) {
    const QImage layer = paint(rect, deviceScale(painter), drawing);
    if (layer.isNull()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect.topLeft(), QSizeF(layer.width(), layer.height()) / deviceScale(painter)),
                      layer);
    painter.restore();
}

} // namespace pelimor
