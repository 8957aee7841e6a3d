#pragma once
// The place in a layout of something its widget draws itself (a tile, a dot, a hairline): it counts
// as an item of the layout, as a widget there would, so the layout's spacing lies beside it, and it
// costs no widget of its own. Its geometry is where to draw.

#include <QSpacerItem>

namespace pelimor {

class DrawnSpace : public QSpacerItem {
public:
    DrawnSpace(int width, int height, QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical)
        : QSpacerItem(width, height, horizontal, vertical) {}

    /// A square `side` wide that lets its row be taller.
    static DrawnSpace *square(int side) {
        return new DrawnSpace(side, side, QSizePolicy::Fixed, QSizePolicy::Minimum);
    }

    /// Where a square `side` wide goes in this space: at its left, centred from top to bottom, as
    /// the row would place a widget of that size here.
    QRect centredSquare(int side) const {
        const QRect space = geometry();
        return {space.x(), space.y() + (space.height() - side) / 2, side, side};
    }

    bool isEmpty() const override { return false; }
};

} // namespace pelimor
