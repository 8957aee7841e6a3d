#pragma once
// Checks of a rendered picture that need no eye: something was drawn, and the drawing was not cut
// off at the bottom (a view laid out taller than the image it was drawn into).

#include <QColor>
#include <QImage>
#include <QString>

#include <map>
#include <optional>
#include <string>

namespace pelimor::testing {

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

/// Why `picture` is blank or cut, "" when it is neither; a text that test messages print plainly.
inline std::string blankOrCut(const QImage &picture) {
    if (const auto why = blank(picture)) {
        return why->toStdString();
    }
    return cut(picture).value_or(QString()).toStdString();
}

} // namespace pelimor::testing
