#pragma once
// A palette colour: one opaque sRGB value for the light scheme and one for the dark, each written
// 0xRRGGBB. Only the low 24 bits are read, so a value with a stray top byte (an alpha written out
// of habit) still names the same colour.

#include "PelimorUI/kit/ColorScheme.h"

#include <QColor>
#include <cstdint>

namespace pelimor {

class Color {
public:
    constexpr Color(std::uint32_t light, std::uint32_t dark) noexcept
        : light_(light & 0xFFFFFFu), dark_(dark & 0xFFFFFFu) {}

    constexpr std::uint32_t light() const noexcept { return light_; }
    constexpr std::uint32_t dark() const noexcept { return dark_; }

    /// The value for `scheme`, each channel its byte divided by 255, alpha 1.
    QColor resolve(ColorScheme scheme) const;
    /// The value for the scheme in force where `widget` is drawn.
    QColor in(const QWidget *widget) const { return resolve(colorSchemeOf(widget)); }

    /// One opaque sRGB colour from 0xRRGGBB (top byte ignored).
    static QColor sRGB(std::uint32_t rgb);

    bool operator==(const Color &) const = default;

private:
    std::uint32_t light_;
    std::uint32_t dark_;
};

} // namespace pelimor
