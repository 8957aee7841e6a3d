#pragma once
// A colour as the desktop states it for others to draw with: 8 bits a channel, opaque.

#include <cstdint>

namespace pelimor::platform {

struct RgbColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    bool operator==(const RgbColor &) const = default;
};

} // namespace pelimor::platform
