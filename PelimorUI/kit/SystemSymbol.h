#pragma once
// The small symbols the interface names ("ellipsis", "checkmark", "clock", "moon.zzz", ...): the
// desktop icon theme's nearest symbolic icon, tinted to the caller's colour, or a drawing of our own
// where the theme has none or its icon cannot be drawn (an SVG theme without Qt's SVG plugin gives
// icons that exist yet paint nothing). Nothing renders blank: an unknown name draws a ring.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QStringList>
#include <QStringView>

class QPainter;

namespace pelimor {

struct SystemSymbol {
    SystemSymbol() = delete;

    /// Draws symbol `name` centred in `box` (a square of the box's shorter side) in `color`;
    /// `weight` thickens the lines of our own drawings the way it thickens text.
    static void paint(QPainter &painter, QStringView name, const QRectF &box, const QColor &color,
                      QFont::Weight weight = QFont::Normal);

    /// Our own drawing of `name`, never the theme's.
    static void paintDrawn(QPainter &painter, QStringView name, const QRectF &box, const QColor &color,
                           QFont::Weight weight = QFont::Normal);

    /// The icon theme names tried for `name`, nearest first; empty for a name we do not know.
    static QStringList themeNames(QStringView name);

    /// Every symbol name the interface uses.
    static QStringList knownNames();
};

} // namespace pelimor
