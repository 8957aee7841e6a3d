/*
 * Draws drop shadows by painting a shape's silhouette into an offscreen layer at the painter's
 * device scale. Its alpha is blurred with two one-dimensional Gaussian passes and every pixel
 * repainted in the shadow colour, then the layer is drawn offset under the shape. `Shadow::draw`
 * does all of this on each call. `Shadow::Kept` stores the last layer with the shape moved to the
 * layer's origin, its colour, blur radius and scale, and reuses the layer when a later call
 * matches all of them, so a shape that has only moved is not blurred again.
 */
#include "PelimorUI/kit/Shadow.h"

#include "PelimorUI/kit/OffscreenLayer.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

namespace pelimor {

namespace {

std::vector<float> gaussianKernel(qreal sigma) {
    // The kernel reaches three standard deviations each side, with at least one tap each side:
    // sigma 2 gives radius 6 and 13 taps. The weights are normalised to sum to 1, so a solid area
    // keeps its full alpha.
    const int radius = std::max(1, static_cast<int>(std::ceil(sigma * 3)));
    std::vector<float> kernel(static_cast<std::size_t>(2 * radius + 1));
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const float v = static_cast<float>(std::exp(-(i * i) / (2 * sigma * sigma)));
        kernel[static_cast<std::size_t>(i + radius)] = v;
        sum += v;
    }
    for (float &v : kernel) {
        v /= sum;
    }
    return kernel;
}

// Blurs the alpha channel in place and repaints every pixel in `color` at the blurred alpha: the
// layer holds one flat colour, so the alpha alone carries the shape.
void blurSilhouette(QImage &image, qreal sigma, const QColor &color) {
    const int w = image.width(), h = image.height();
    // Alpha is copied into floats, so the two passes carry no rounding between them.
    std::vector<float> alpha(static_cast<std::size_t>(w) * h), scratch(alpha.size());
    for (int y = 0; y < h; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            alpha[static_cast<std::size_t>(y) * w + x] = static_cast<float>(qAlpha(line[x]));
        }
    }
    // Below a sigma of 0.3 the blur is skipped and the silhouette is only recoloured.
    if (sigma > 0.3) {
        const std::vector<float> kernel = gaussianKernel(sigma);
        const int r = static_cast<int>(kernel.size() / 2);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                float sum = 0;
                for (int k = -r; k <= r; ++k) {
                    // Taps past the border repeat the edge pixel, so the image edge adds no
                    // darkening or fading of its own.
                    const int xx = std::clamp(x + k, 0, w - 1);
                    sum +=
                        alpha[static_cast<std::size_t>(y) * w + xx] * kernel[static_cast<std::size_t>(k + r)];
                }
                scratch[static_cast<std::size_t>(y) * w + x] = sum;
            }
        }
        // The second pass blurs the horizontal result vertically; the two 1-D passes together make
        // the 2-D Gaussian.
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                float sum = 0;
                for (int k = -r; k <= r; ++k) {
                    const int yy = std::clamp(y + k, 0, h - 1);
                    sum += scratch[static_cast<std::size_t>(yy) * w + x] *
                           kernel[static_cast<std::size_t>(k + r)];
                }
                alpha[static_cast<std::size_t>(y) * w + x] = sum;
            }
        }
    }
    // The colour's own alpha scales the blurred alpha: a colour at alpha 0.25 turns a solid 255
    // into about 64.
    const qreal opacity = color.alphaF();
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int a = std::clamp(
                static_cast<int>(std::lround(alpha[static_cast<std::size_t>(y) * w + x] * opacity)), 0, 255);
            // Every pixel is rewritten, so the black used to paint the silhouette never reaches
            // the result.
            line[x] = qPremultiply(qRgba(color.red(), color.green(), color.blue(), a));
        }
    }
}

qreal sigmaOf(qreal blurRadius) {
    // A negative blur radius counts as none, and a radius of 8 gives sigma 4.
    return std::max<qreal>(blurRadius, 0) / 2;
}

// The blurred picture covers the shape and three standard deviations around it.
QRectF areaOf(const QPainterPath &shape, qreal sigma) {
    // The margin covers the blur's reach plus one point: sigma 4 gives 13 on each side.
    const qreal margin = std::ceil(sigma * 3) + 1;
    return shape.boundingRect().adjusted(-margin, -margin, margin, margin);
}

QImage blurred(const QPainterPath &shape, const QColor &color, qreal sigma, const QRectF &area, qreal scale) {
    QImage layer = OffscreenLayer::paint(area, scale, [&](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPath(shape);
    });
    if (!layer.isNull()) {
        // The blur runs in device pixels, so sigma is scaled: sigma 4 at scale 2 blurs over a
        // sigma of 8 pixels.
        blurSilhouette(layer, sigma * scale, color);
    }
    return layer;
}

void drawLayer(QPainter &painter, const QImage &layer, const QRectF &area, qreal scale,
               const QPointF &offset) {
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The layer's pixel size divided by the scale gives its size in painter units, and the offset
    // moves it off the shape.
    painter.drawImage(QRectF(area.topLeft() + offset, QSizeF(layer.width(), layer.height()) / scale), layer);
    painter.restore();
}

// Whether `shape`, moved by `shift`, is exactly `kept`: the same picture then serves it.
bool sameShape(const QPainterPath &shape, const QPointF &shift, const QPainterPath &kept) {
    if (shape.elementCount() != kept.elementCount() || shape.fillRule() != kept.fillRule()) {
        return false;
    }
    for (int i = 0; i < shape.elementCount(); ++i) {
        const QPainterPath::Element a = shape.elementAt(i);
        const QPainterPath::Element b = kept.elementAt(i);
        // Coordinates compare exactly, so any fractional difference after the shift means a fresh
        // blur.
        if (a.type != b.type || a.x + shift.x() != b.x || a.y + shift.y() != b.y) {
            return false;
        }
    }
    return true;
}

} // namespace

void Shadow::draw(QPainter &painter, const QPainterPath &shape, const QColor &color, qreal blurRadius,
                  const QPointF &offset) {
    const qreal sigma = sigmaOf(blurRadius);
    const QRectF area = areaOf(shape, sigma);
    const qreal scale = OffscreenLayer::deviceScale(painter);
    const QImage layer = blurred(shape, color, sigma, area, scale);
    if (!layer.isNull()) {
        drawLayer(painter, layer, area, scale, offset);
    }
}

void Shadow::Kept::draw(QPainter &painter, const QWidget &widget, const QPainterPath &shape,
                        const QColor &color, qreal blurRadius, const QPointF &offset) {
    // Windows not shown on screen draw afresh and leave the kept picture as it was.
    if (widget.window()->testAttribute(Qt::WA_DontShowOnScreen)) {
        Shadow::draw(painter, shape, color, blurRadius, offset);
        wasKept_ = false;
        return;
    }
    const qreal sigma = sigmaOf(blurRadius);
    const QRectF area = areaOf(shape, sigma);
    const qreal scale = OffscreenLayer::deviceScale(painter);
    // The shape is compared after its area's top-left is moved to the origin, so the same shape at
    // another place still matches.
    const QPointF shift = -area.topLeft();
    // An empty layer never matches, so the first draw always blurs.
    wasKept_ = !layer_.isNull() && scale == scale_ && blurRadius == blurRadius_ && color == color_ &&
               sameShape(shape, shift, shape_);
    if (!wasKept_) {
        // Blurred from the shape where it lies now, exactly as drawing afresh would.
        layer_ = blurred(shape, color, sigma, area, scale);
        shape_ = shape.translated(shift);
        color_ = color;
        blurRadius_ = blurRadius;
        scale_ = scale;
    }
    if (!layer_.isNull()) {
        // The layer is placed at the current area, so the shadow of a moved shape follows it.
        drawLayer(painter, layer_, area, scale, offset);
    }
}

} // namespace pelimor
