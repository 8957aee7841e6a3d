#pragma once
// The mascot fruit's outline and leaf, in a 64-unit square (origin top left, y downwards). The logo
// and the tray glyph both draw from these; users transform copies and never change them.

#include <QPainterPath>

namespace pelimor {

struct PomelixGeometry {
    PomelixGeometry() = delete;

    /// Design units per side of the square the paths live in.
    static constexpr qreal designSize = 64;

    /// The fruit's outline: six cubic segments, mirror-symmetric about x = 32.
    static const QPainterPath &pear();
    /// The small leaf leaning to the upper right from the stalk.
    static const QPainterPath &leaf();
};

} // namespace pelimor
