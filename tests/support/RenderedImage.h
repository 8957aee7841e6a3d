#pragma once
// Checks of a rendered picture that need no eye: something was drawn, the drawing was not cut off at
// the bottom (a view laid out taller than the image it was drawn into), and how far two drawings of
// the same thing differ.

#include <QColor>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>

namespace pelimor::testing {

/// The largest difference of one colour channel between two pictures of one size; 256 when their
/// sizes differ. A widget drawn once on a transparent picture and laid on the window rounds its
/// partly covered (antialiased) pixels once more than drawing straight onto the window, so such
/// pairs may differ by 1.
inline int largestDifference(const QImage &a, const QImage &b) {
    if (a.size() != b.size()) {
        return 256;
    }
    const QImage one = a.convertToFormat(QImage::Format_ARGB32);
    const QImage other = b.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    for (int y = 0; y < one.height(); ++y) {
        for (int x = 0; x < one.width(); ++x) {
            const QRgb p = one.pixel(x, y);
            const QRgb q = other.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

/// Why `picture` is blank, or none: blank is fewer than 1 in 1000 pixels differing from the
/// picture's background (its most common colour).
inline std::optional<QString> blank(const QImage &picture) {
    if (picture.isNull() || picture.width() == 0 || picture.height() == 0) {
        return QStringLiteral("no image");
    }
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    std::map<QRgb, long> counts;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            ++counts[line[x]];
        }
    }
    QRgb background = 0;
    long most = -1;
    for (const auto &[colour, count] : counts) {
        if (count > most) {
            background = colour;
            most = count;
        }
    }
    const long total = static_cast<long>(image.width()) * image.height();
    if ((total - most) * 1000 < total) {
        return QStringLiteral("blank: everything is %1")
            .arg(QColor::fromRgba(background).name(QColor::HexArgb));
    }
    return std::nullopt;
}

/// Why `picture` looks cut off at the bottom, or none: its last pixel row is not one even band. A
/// view whose content fits ends in its background or in a full-width bar (a footer), never in half
/// a card or a line of text.
inline std::optional<QString> cut(const QImage &picture) {
    if (picture.isNull() || picture.width() == 0 || picture.height() == 0) {
        return QStringLiteral("no image");
    }
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const auto *last = reinterpret_cast<const QRgb *>(image.constScanLine(image.height() - 1));
    for (int x = 1; x < image.width(); ++x) {
        if (last[x] != last[0]) {
            return QStringLiteral("cut: the bottom row changes colour at x = %1").arg(x);
        }
    }
    return std::nullopt;
}

namespace detail {

/// The first x in [`from`, `to`) of row `y` whose colour differs from the pixel at `from`, or none.
inline std::optional<int> firstChange(const QImage &image, int y, int from, int to) {
    const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    for (int x = from + 1; x < to; ++x) {
        if (line[x] != line[from]) {
            return x;
        }
    }
    return std::nullopt;
}

} // namespace detail

/// Why a picture of the main window's working layout looks cut off, or none. The window is drawn at
/// a fixed size, so its own bottom edge must be in the picture: the sidebar (`sidebarPoints` wide,
/// its trailing point a line) ends in one even band with its footer drawn just above it. The tab
/// beside it ends in one even band as well, unless it scrolls, shown by the window's own scroller
/// along the trailing edge: then what lies below the picture is one scroll away, not lost.
inline std::optional<QString> windowCut(const QImage &picture, int sidebarPoints) {
    if (picture.isNull() || picture.width() == 0 || picture.height() == 0) {
        return QStringLiteral("no image");
    }
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    // The window's first size is 940 points wide; the picture's pixels per point follow from it.
    const qreal scale = w / 940.0;
    const auto px = [scale](qreal points) { return static_cast<int>(std::lround(points * scale)); };
    const int sidebar = px(sidebarPoints);
    if (const auto x = detail::firstChange(image, h - 1, 0, sidebar - px(1))) {
        return QStringLiteral("cut: the sidebar's bottom row changes colour at x = %1").arg(*x);
    }
    bool footer = false;
    for (int y = h - px(46); y < h - 1 && !footer; ++y) {
        footer = detail::firstChange(image, y, 0, sidebar - px(1)).has_value();
    }
    if (!footer) {
        return QStringLiteral("cut: no sidebar footer above the bottom edge");
    }
    const auto change = detail::firstChange(image, h - 1, sidebar, w);
    if (!change) {
        return std::nullopt;
    }
    // The scroller's track, 11 points wide and 3 from the trailing edge, from 54 points below the top
    // to 6 above the bottom: its middle differs from the bare edge beside it all the way down.
    const int track = w - px(3 + 5.5);
    for (int y = px(60); y < h - px(10); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        if (line[track] == line[w - 1]) {
            return QStringLiteral(
                       "cut: the tab's bottom row changes colour at x = %1 and it shows no scroller")
                .arg(*change);
        }
    }
    return std::nullopt;
}

/// Why `picture` is blank or cut, "" when it is neither; a text that test messages print plainly.
inline std::string blankOrCut(const QImage &picture) {
    if (const auto why = blank(picture)) {
        return why->toStdString();
    }
    return cut(picture).value_or(QString()).toStdString();
}

/// Why a picture of the main window's working layout is blank or cut, "" when it is neither.
inline std::string blankOrCutWindow(const QImage &picture, int sidebarPoints) {
    if (const auto why = blank(picture)) {
        return why->toStdString();
    }
    return windowCut(picture, sidebarPoints).value_or(QString()).toStdString();
}

} // namespace pelimor::testing
