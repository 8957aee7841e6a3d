/*
 * Paints named symbols in the caller's colour. paint() asks themeImage for the theme's icon at the
 * device's pixel size, tints it and scales it into the square area. It falls back to paintDrawn
 * when no candidate icon exists or every candidate is fully transparent. paintDrawn maps a 24 × 24
 * box onto the square, strokes the symbol in black through drawShape, then recolours every drawn
 * pixel with SourceIn. The entries table links each name to its theme candidates; themeNames,
 * knownNames and, through themeNames, the theme lookup all read it.
 */
#include "PelimorUI/kit/SystemSymbol.h"

#include "PelimorUI/kit/OffscreenLayer.h"

#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelimor {

namespace {

// One symbol: its name as a UTF-16 literal, and the theme icon names to try, nearest first.
struct Entry {
    const char16_t *name;
    QStringList themeNames;
};

// Nearest symbolic names of the freedesktop icon naming standard and of the Adwaita and Breeze
// themes. Only symbolic icons are tried: they are single-colour, so tinting keeps their shape,
// where a full-colour icon would turn into a blot.
const QList<Entry> &entries() {
    // Built on first call and kept for the program's life; lookups scan it in order, so a name
    // listed twice resolves to its first row.
    static const QList<Entry> table = {
        {u"ellipsis", {"view-more-horizontal-symbolic", "view-more-symbolic"}},
        {u"checkmark", {"object-select-symbolic"}},
        {u"checkmark.circle.fill", {"emblem-ok-symbolic", "checkmark-symbolic"}},
        {u"clock", {"preferences-system-time-symbolic", "alarm-symbolic"}},
        {u"moon.zzz", {"weather-clear-night-symbolic", "night-light-symbolic"}},
        {u"sun.max", {"weather-clear-symbolic", "display-brightness-symbolic"}},
        {u"laptopcomputer", {"computer-laptop-symbolic", "computer-symbolic"}},
        {u"arrow.down.circle", {"software-update-available-symbolic", "folder-download-symbolic"}},
        {u"chevron.down", {"pan-down-symbolic", "go-down-symbolic"}},
        {u"chevron.up", {"pan-up-symbolic", "go-up-symbolic"}},
        {u"chevron.right", {"pan-end-symbolic", "go-next-symbolic"}},
        {u"xmark", {"window-close-symbolic"}},
        {u"plus", {"list-add-symbolic"}},
        {u"house", {"go-home-symbolic", "user-home-symbolic"}},
        {u"terminal", {"utilities-terminal-symbolic"}},
        {u"list.bullet", {"view-list-bullet-symbolic", "view-list-symbolic"}},
        {u"gearshape", {"emblem-system-symbolic", "preferences-system-symbolic"}},
    };
    return table;
}

// Example: QFont::Medium gives 2.1 units; drawn into an 18-pixel square the scale is 18 / 24, so
// the stroke comes out about 1.6 pixels wide.
qreal lineWidth(QFont::Weight weight) {
    // Stroke width in the 24-unit drawing box, growing with the weight as a font's stems do.
    if (weight >= QFont::Bold) {
        return 2.8;
    }
    if (weight >= QFont::DemiBold) {
        return 2.4;
    }
    if (weight >= QFont::Medium) {
        return 2.1;
    }
    return 1.8;
}

// Point at `radius` from the box centre (12, 12), with angles running clockwise because y grows
// downwards: polar(10, 90) is (12, 22), straight below the centre.
QPointF polar(qreal radius, qreal degrees) {
    const qreal a = degrees * std::numbers::pi / 180;
    return {12 + radius * std::cos(a), 12 + radius * std::sin(a)};
}

// Our drawings, in a 24 × 24 box with y downwards, in black on their own layer.
void drawShape(QPainter &p, QStringView name, qreal w) {
    // Round caps and joins keep open ends and corners soft; this pen is reused, and varied, by the
    // cases below.
    QPen pen(Qt::black, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Joins the given points in order as one path, so corners get the pen's round join; it needs
    // at least one point.
    auto polyline = [&](std::initializer_list<QPointF> points) {
        QPainterPath path;
        auto it = points.begin();
        path.moveTo(*it);
        for (++it; it != points.end(); ++it) {
            path.lineTo(*it);
        }
        p.drawPath(path);
    };
    // A filled black disc with no outline; save and restore keep the stroke pen for whatever is
    // drawn next.
    auto dot = [&](QPointF centre, qreal radius) {
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(centre, radius, radius);
        p.restore();
    };

    if (name == u"ellipsis") {
        // The dots grow with the stroke: at Normal weight (1.8) the radius is 1.1 + 0.81 = 1.91
        // units.
        const qreal r = 1.1 + w * 0.45;
        dot({4.5, 12}, r);
        dot({12, 12}, r);
        dot({19.5, 12}, r);
    } else if (name == u"checkmark") {
        polyline({{4.5, 12.5}, {9.5, 17.5}, {19.5, 6.5}});
    } else if (name == u"checkmark.circle.fill") {
        dot({12, 12}, 10.5);
        // Clear mode erases the disc where the check is stroked, so the mark shows as a cut-out
        // through which the background appears.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        pen.setWidth(w);
        p.setPen(pen);
        polyline({{7.3, 12.3}, {10.6, 15.6}, {16.8, 8.6}});
    } else if (name == u"clock") {
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        polyline({{12, 6.5}, {12, 12}, {15.8, 14.2}});
    } else if (name == u"moon.zzz") {
        // The crescent is the large disc minus an offset one; stroking the resulting path outlines
        // the whole crescent.
        QPainterPath disc, bite, moon;
        disc.addEllipse(QPointF(10.5, 13.5), 8.5, 8.5);
        bite.addEllipse(QPointF(15.5, 8.5), 7, 7);
        moon = disc.subtracted(bite);
        p.drawPath(moon);
        // The two small z marks use a pen 0.8 times as wide so they stay apart in the corner.
        QPen thin = pen;
        thin.setWidthF(w * 0.8);
        p.setPen(thin);
        polyline({{15, 2.5}, {18.5, 2.5}, {15, 6.5}, {18.5, 6.5}});
        polyline({{19.5, 8.5}, {22, 8.5}, {19.5, 11.5}, {22, 11.5}});
    } else if (name == u"sun.max") {
        p.drawEllipse(QPointF(12, 12), 4.3, 4.3);
        // Eight rays 45° apart, each running from radius 7.6 to 10.2, leave a gap around the 4.3
        // disc.
        for (int i = 0; i < 8; ++i) {
            p.drawLine(polar(7.6, i * 45.0), polar(10.2, i * 45.0));
        }
    } else if (name == u"laptopcomputer") {
        p.drawRoundedRect(QRectF(5, 5, 14, 10.5), 1.6, 1.6);
        polyline({{2, 18.8}, {22, 18.8}});
    } else if (name == u"arrow.down.circle") {
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        polyline({{12, 6.8}, {12, 16.6}});
        polyline({{8.2, 12.8}, {12, 16.6}, {15.8, 12.8}});
    } else if (name == u"chevron.down") {
        polyline({{5.5, 8.8}, {12, 15.3}, {18.5, 8.8}});
    } else if (name == u"chevron.up") {
        polyline({{5.5, 15.2}, {12, 8.7}, {18.5, 15.2}});
    } else if (name == u"chevron.right") {
        polyline({{8.8, 5.5}, {15.3, 12}, {8.8, 18.5}});
    } else if (name == u"xmark") {
        polyline({{6, 6}, {18, 18}});
        polyline({{18, 6}, {6, 18}});
    } else if (name == u"plus") {
        polyline({{12, 4.5}, {12, 19.5}});
        polyline({{4.5, 12}, {19.5, 12}});
    } else if (name == u"house") {
        polyline({{2.8, 12.2}, {12, 3.8}, {21.2, 12.2}});
        polyline({{5.8, 10}, {5.8, 20.2}, {18.2, 20.2}, {18.2, 10}});
        polyline({{10.2, 20.2}, {10.2, 15}, {13.8, 15}, {13.8, 20.2}});
    } else if (name == u"terminal") {
        p.drawRoundedRect(QRectF(2.8, 4.5, 18.4, 15), 2.5, 2.5);
        polyline({{7, 9.5}, {10, 12}, {7, 14.5}});
        polyline({{12, 15}, {16.5, 15}});
    } else if (name == u"list.bullet") {
        const qreal r = 0.9 + w * 0.4;
        for (const qreal y : {6.0, 12.0, 18.0}) {
            dot({4.5, y}, r);
            polyline({{9, y}, {20.5, y}});
        }
    } else if (name == u"gearshape") {
        // Teeth are short thick strokes, 1.6 times the line width with flat ends, set 22.5° off
        // the axes. The ring at radius 6.8 covers their inner ends, so the teeth and ring read as
        // one outline.
        QPen tooth = pen;
        tooth.setWidthF(w * 1.6);
        tooth.setCapStyle(Qt::FlatCap);
        p.setPen(tooth);
        for (int i = 0; i < 8; ++i) {
            p.drawLine(polar(6.5, i * 45.0 + 22.5), polar(10.3, i * 45.0 + 22.5));
        }
        p.setPen(pen);
        p.drawEllipse(QPointF(12, 12), 6.8, 6.8);
        p.drawEllipse(QPointF(12, 12), 2.6, 2.6);
    } else {
        p.drawEllipse(QPointF(12, 12), 8, 8);
    }
}

// The largest square centred in `box`: a 40 × 20 box at the origin gives a 20 × 20 square starting
// at x 10.
QRectF square(const QRectF &box) {
    const qreal side = std::min(box.width(), box.height());
    return {box.center().x() - side / 2, box.center().y() - side / 2, side, side};
}

// A theme icon at the requested device size, or none when the theme has none or it draws nothing.
QImage themeImage(QStringView name, int pixels) {
    // Keyed by the theme too: the desktop may switch themes while we run.
    static QHash<QString, QImage> cache;
    // Null results are stored too, so a symbol with no usable theme icon is not looked up again
    // for the same theme and size.
    const QString key = QIcon::themeName() + u'/' + name.toString() + u'@' + QString::number(pixels);
    if (auto it = cache.constFind(key); it != cache.cend()) {
        return *it;
    }
    QImage found;
    // An unknown name yields no candidates, leaving `found` null so the caller draws its own.
    for (const QString &themeName : SystemSymbol::themeNames(name)) {
        if (!QIcon::hasThemeIcon(themeName)) {
            continue;
        }
        QImage image = QIcon::fromTheme(themeName).pixmap(QSize(pixels, pixels)).toImage();
        if (image.isNull()) {
            continue;
        }
        // The premultiplied 32-bit format makes every scan line an array of QRgb, whatever format
        // the theme's pixmap had.
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        bool inked = false;
        // Stops at the first row holding any non-zero alpha; an icon whose every pixel is
        // transparent is skipped as one that renders blank.
        for (int y = 0; y < image.height() && !inked; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            inked = std::any_of(line, line + image.width(), [](QRgb px) { return qAlpha(px) != 0; });
        }
        if (inked) {
            found = image;
            break;
        }
    }
    cache.insert(key, found);
    return found;
}

} // namespace

// Linear scan of the table; the empty list returned for an unknown name is what sends paint() to
// the drawn fallback.
QStringList SystemSymbol::themeNames(QStringView name) {
    for (const Entry &entry : entries()) {
        if (name == QStringView(entry.name)) {
            return entry.themeNames;
        }
    }
    return {};
}

// Names come back in table order.
QStringList SystemSymbol::knownNames() {
    QStringList names;
    for (const Entry &entry : entries()) {
        names << QString::fromUtf16(entry.name);
    }
    return names;
}

void SystemSymbol::paintDrawn(QPainter &painter, QStringView name, const QRectF &box, const QColor &color,
                              QFont::Weight weight) {
    // Returns early for a zero-width or zero-height box, which would give a zero scale below.
    const QRectF area = square(box);
    if (area.isEmpty()) {
        return;
    }
    OffscreenLayer::draw(painter, area, [&](QPainter &p) {
        p.translate(area.topLeft());
        // Maps the 24-unit drawing box onto the square: a 36-pixel square scales every coordinate
        // and stroke by 1.5.
        p.scale(area.width() / 24, area.height() / 24);
        drawShape(p, name, lineWidth(weight));
        // The fill that follows covers the whole layer in device pixels, so the transform is
        // dropped first. SourceIn keeps each pixel's alpha and replaces its colour, turning the
        // black drawing into `color`.
        p.resetTransform();
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(QPointF(0, 0), QSizeF(p.device()->width(), p.device()->height())), color);
    });
}

void SystemSymbol::paint(QPainter &painter, QStringView name, const QRectF &box, const QColor &color,
                         QFont::Weight weight) {
    const QRectF area = square(box);
    if (area.isEmpty()) {
        return;
    }
    // The icon is fetched at device size so it is not scaled up. A 17.5-wide area at scale 2 asks
    // for ceil(35) = 35 pixels, and never fewer than 1.
    const int pixels =
        std::max(1, static_cast<int>(std::ceil(area.width() * OffscreenLayer::deviceScale(painter))));
    QImage image = themeImage(name, pixels);
    if (image.isNull()) {
        paintDrawn(painter, name, area, color, weight);
        return;
    }
    {
        // SourceIn over the image's own pixels keeps each pixel's coverage and swaps in `color`,
        // as the drawn path does. The painter is scoped so it ends before the image is drawn.
        QPainter tint(&image);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(image.rect(), color);
    }
    painter.save();
    // Smooth sampling covers the gap between the area's fractional size and the whole-pixel image.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(area, image);
    painter.restore();
}

} // namespace pelimor
