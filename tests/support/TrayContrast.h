#pragma once
// How well a tray icon reads on the tray it sits on, from the pixels alone: the icon's outline (the
// edge of whatever differs from the tray) must be traced by pixels that stand out from the tray by
// at least the contrast asked of graphics, 3:1, so that its shape can be made out. "Traced" allows
// two pixels (of the tray's own size; more on a screen of more pixels per unit): an edge drawn
// round the shape is a pixel wide plus its smoothed rim, and either the edge or the ink inside it
// may be what stands out.

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cmath>

namespace pelimor::testing {

/// The relative luminance of an sRGB colour, 0 for black to 1 for white.
inline double relativeLuminance(const QColor &colour) {
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) + 0.0722 * linear(colour.blue());
}

/// 1 for two colours of the same lightness, 21 for black against white.
inline double contrastRatio(const QColor &a, const QColor &b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct TrayReadability {
    /// Pixels that differ from the tray at all.
    int footprint = 0;
    /// Footprint pixels next to a pixel of the tray: the icon's outline.
    int outline = 0;
    /// Outline pixels with a pixel of 3:1 contrast against the tray within reach of them.
    int traced = 0;
    /// The strongest contrast of any pixel against the tray.
    double best = 1;

    /// An icon of some size whose whole outline stands out.
    bool readable() const { return footprint >= 30 && outline > 0 && traced == outline && best >= 3; }
};

/// `picture` is the icon as drawn on a tray of the single colour `tray`, `pixelRatio` device pixels
/// to the tray's pixel.
inline TrayReadability trayReadability(const QImage &picture, const QColor &tray, int pixelRatio = 1) {
    const int reach = 2 * pixelRatio;
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const int w = image.width(), h = image.height();
    const auto at = [&](int x, int y) { return QColor(image.pixel(x, y)); };
    const auto differs = [&](int x, int y) {
        const QColor c = at(x, y);
        return std::max({std::abs(c.red() - tray.red()), std::abs(c.green() - tray.green()),
                         std::abs(c.blue() - tray.blue())}) > 8;
    };
    const auto stands = [&](int x, int y) { return contrastRatio(at(x, y), tray) >= 3; };
    TrayReadability r;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            r.best = std::max(r.best, contrastRatio(at(x, y), tray));
            if (!differs(x, y)) {
                continue;
            }
            ++r.footprint;
            bool onOutline = false, near = false;
            for (int dy = -reach; dy <= reach; ++dy) {
                for (int dx = -reach; dx <= reach; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    const bool inside = nx >= 0 && ny >= 0 && nx < w && ny < h;
                    const bool adjacent = std::abs(dx) <= 1 && std::abs(dy) <= 1;
                    onOutline = onOutline || (adjacent && (!inside || !differs(nx, ny)));
                    near = near || (inside && stands(nx, ny));
                }
            }
            r.outline += onOutline;
            r.traced += onOutline && near;
        }
    }
    return r;
}

} // namespace pelimor::testing
