#include "PelimorUI/kit/MenuBarGlyphImage.h"

#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/OffscreenLayer.h"
#include "PelimorUI/kit/PomelixGeometry.h"

#include <QFontMetricsF>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

namespace pelimor {

namespace {

bool isOn(const MenuBarGlyph &glyph) {
    return glyph.manual || glyph.agent;
}

// The fruit fills a 17-unit square half a unit in from the top left; the text and bars follow
// at x 20.
constexpr qreal fruitInset = 0.5;
constexpr qreal fruitSide = 17;
constexpr qreal textX = 20;
constexpr qreal textTop = 3.5;
constexpr qreal pausedWidth = 27;
constexpr qreal emptyWidth = 18;

/// `mask`'s shapes in `ink` over the same shapes grown by `width` pixels in `edge`: an outline of
/// `edge` round every shape, inside holes as well as outside.
QImage edged(const QImage &mask, const QColor &ink, const QColor &edge, int width) {
    QImage grown(mask.size(), QImage::Format_ARGB32_Premultiplied);
    grown.fill(Qt::transparent);
    {
        QPainter p(&grown);
        for (int dy = -width; dy <= width; ++dy) {
            for (int dx = -width; dx <= width; ++dx) {
                // A disc of offsets, so that corners are not squared off.
                if ((dx != 0 || dy != 0) && dx * dx + dy * dy <= width * width + width) {
                    p.drawImage(QPoint(dx, dy), mask);
                }
            }
        }
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(grown.rect(), edge);
    }
    QImage inked = mask;
    {
        QPainter p(&inked);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(inked.rect(), ink);
    }
    QPainter p(&grown);
    p.drawImage(QPoint(0, 0), inked);
    return grown;
}

class GlyphIconEngine : public QIconEngine {
public:
    GlyphIconEngine(const MenuBarGlyphImage &image, QColor ink, std::optional<QColor> edge)
        : image_(image), ink_(ink), edge_(edge) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override {
        const QSizeF size = image_.size();
        // Fit the glyph inside the rectangle, keeping its proportions and leaving room for its edge.
        qreal scale = std::min(rect.width() / size.width(), rect.height() / size.height());
        if (edge_) {
            const qreal pixelRatio =
                painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
            // The edge, and a pixel more for its smoothed rim and the fruit's outline, which reaches a
            // little past the glyph's box.
            const qreal pad = (MenuBarGlyphImage::edgeWidth(scale * pixelRatio) + 1) / pixelRatio;
            scale =
                std::min((rect.width() - 2 * pad) / size.width(), (rect.height() - 2 * pad) / size.height());
        }
        const QSizeF drawn = size * scale;
        painter->save();
        painter->translate(rect.x() + (rect.width() - drawn.width()) / 2,
                           rect.y() + (rect.height() - drawn.height()) / 2);
        painter->scale(scale, scale);
        image_.draw(painter, {}, ink_, edge_);
        painter->restore();
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override {
        const QSizeF glyph = image_.size();
        const qreal scale = std::min(size.width() / glyph.width(), size.height() / glyph.height());
        return (glyph * scale).toSize();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        {
            QPainter painter(&canvas);
            paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        }
        return QPixmap::fromImage(canvas);
    }

    QIconEngine *clone() const override { return new GlyphIconEngine(image_, ink_, edge_); }
    QString key() const override { return QStringLiteral("pelimor-menubar-glyph"); }

private:
    const MenuBarGlyphImage &image_;
    QColor ink_;
    std::optional<QColor> edge_;
};

} // namespace

QString MenuBarGlyphImage::letters(const MenuBarGlyph &glyph) {
    if (glyph.needsYou && isOn(glyph)) {
        return QStringLiteral("!");
    }
    if (glyph.paused) {
        return {};
    }
    QString text;
    if (glyph.manual) {
        text += u'M';
    }
    if (glyph.agent) {
        text += u'A';
    }
    return text;
}

QFont MenuBarGlyphImage::textFont() {
    QFont font = Fonts::system(10, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    return font;
}

const MenuBarGlyphImage &MenuBarGlyphImage::of(const MenuBarGlyph &glyph) {
    static std::unordered_map<MenuBarGlyph, std::unique_ptr<MenuBarGlyphImage>> cache;
    auto it = cache.find(glyph);
    if (it == cache.end()) {
        it = cache.emplace(glyph, std::unique_ptr<MenuBarGlyphImage>(new MenuBarGlyphImage(glyph))).first;
    }
    return *it->second;
}

MenuBarGlyphImage::MenuBarGlyphImage(const MenuBarGlyph &glyph) : glyph_(glyph), letters_(letters(glyph)) {
    qreal width = emptyWidth;
    if (drawsPauseBars()) {
        width = pausedWidth;
    } else if (!letters_.isEmpty()) {
        width = std::ceil(QFontMetricsF(textFont()).horizontalAdvance(letters_)) + textX;
    }
    size_ = QSizeF(width, height);

    if (glyph.needsYou && isOn(glyph)) {
        description_ = QStringLiteral("Pelimor: an agent needs you");
    } else if (isOn(glyph) && !drawsPauseBars()) {
        description_ = QStringLiteral("Pelimor on (") + letters_ + u')';
    } else if (drawsPauseBars()) {
        description_ = QStringLiteral("Pelimor paused");
    } else {
        description_ = QStringLiteral("Pelimor off");
    }
}

bool MenuBarGlyphImage::filled() const {
    return isOn(glyph_);
}

bool MenuBarGlyphImage::drawsPauseBars() const {
    return glyph_.paused && isOn(glyph_) && !glyph_.needsYou;
}

void MenuBarGlyphImage::drawInBlack(QPainter &p) const {
    p.setRenderHint(QPainter::Antialiasing);
    p.save();
    p.translate(fruitInset, fruitInset);
    p.scale(fruitSide / PomelixGeometry::designSize, fruitSide / PomelixGeometry::designSize);
    QPen pen(Qt::black, 4.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (filled()) {
        p.setPen(pen);
        p.setBrush(Qt::black);
        p.drawPath(PomelixGeometry::pear());
        // A transparent disc inside the fruit, then the pit inside it: a solid pit with a clear
        // ring around it.
        p.setPen(Qt::NoPen);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.drawEllipse(QRectF(20.5, 29.5, 23, 23));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setBrush(Qt::black);
        p.drawEllipse(QRectF(26.4, 35.4, 11.2, 11.2));
    } else {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(PomelixGeometry::pear());
        QPainterPath eye;
        eye.moveTo(23.5, 41.5);
        eye.quadTo(32, 49, 40.5, 41.5);
        pen.setWidthF(4.2);
        p.setPen(pen);
        p.drawPath(eye);
    }
    p.restore();

    if (drawsPauseBars()) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(20, 4.5, 2.4, 9), 1.2, 1.2);
        p.drawRoundedRect(QRectF(24.6, 4.5, 2.4, 9), 1.2, 1.2);
    } else if (!letters_.isEmpty()) {
        const QFont font = textFont();
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPointF(textX, textTop + QFontMetricsF(font).ascent()), letters_);
    }
}

bool MenuBarGlyphImage::draw(QPainter *painter, const QPointF &origin, const QColor &ink,
                             const std::optional<QColor> &edge) const {
    if (painter == nullptr || !painter->isActive()) {
        return false;
    }
    if (edge) {
        // The shapes are drawn once as a mask at the device's resolution and grown from there, so
        // that the edge is the same whole number of pixels all round, letters included.
        const qreal scale = OffscreenLayer::deviceScale(*painter);
        const int width = edgeWidth(scale);
        const qreal pad = (width + 1) / scale;
        // The picture's corner on a whole device pixel, so that it lands pixel for pixel and is not
        // smoothed again on its way; the shapes keep their own place inside it.
        const QTransform toDevice = painter->deviceTransform();
        const QPointF corner = toDevice.map(origin - QPointF(pad, pad));
        const QPointF snapped =
            toDevice.inverted().map(QPointF(std::floor(corner.x()), std::floor(corner.y())));
        const QRectF area(snapped, size_ + QSizeF(2 * pad + 1 / scale, 2 * pad + 1 / scale));
        const QImage mask = OffscreenLayer::paint(area, scale, [&](QPainter &p) {
            p.translate(origin);
            drawInBlack(p);
        });
        if (mask.isNull()) {
            return true;
        }
        const QImage picture = edged(mask, ink, *edge, width);
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(QRectF(area.topLeft(), QSizeF(picture.size()) / scale), picture);
        painter->restore();
        return true;
    }
    // On a layer of its own: the ring round the pit clears pixels, and must clear only the glyph's.
    OffscreenLayer::draw(*painter, QRectF(origin, size_), [&](QPainter &p) {
        p.translate(origin);
        drawInBlack(p);
        if (ink != QColor(Qt::black)) {
            p.resetTransform();
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(QRect(0, 0, p.device()->width(), p.device()->height()), ink);
        }
    });
    return true;
}

int MenuBarGlyphImage::edgeWidth(qreal scale) {
    return std::max(1, static_cast<int>(std::lround(0.75 * scale)));
}

QImage MenuBarGlyphImage::toImage(qreal scale, const QColor &ink) const {
    return OffscreenLayer::paint(QRectF(QPointF(0, 0), size_), scale, [&](QPainter &p) {
        drawInBlack(p);
        if (ink != QColor(Qt::black)) {
            p.resetTransform();
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(QRect(0, 0, p.device()->width(), p.device()->height()), ink);
        }
    });
}

QIcon MenuBarGlyphImage::icon(const QColor &ink, const std::optional<QColor> &edge) const {
    QIcon icon(new GlyphIconEngine(*this, ink, edge));
    // An edged glyph is two colours: a tray that recoloured it as a mask would lose the edge.
    icon.setIsMask(!edge);
    return icon;
}

} // namespace pelimor
