/*
 * Turns a stored 0xRRGGBB value into an opaque QColor, taking the dark value for the dark scheme
 * and the light value otherwise.
 */
#include "PelimorUI/kit/Color.h"

namespace pelimor {

QColor Color::sRGB(std::uint32_t rgb) {
    return QColor::fromRgb(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                           static_cast<int>(rgb & 0xFF));
}

QColor Color::resolve(ColorScheme scheme) const {
    return sRGB(scheme == ColorScheme::dark ? dark_ : light_);
}

} // namespace pelimor
