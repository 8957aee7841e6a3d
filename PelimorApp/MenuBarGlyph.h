#pragma once
// What the tray icon shows, as a value: which modes are on, whether keeping awake is paused and
// whether an agent needs the user. The controller computes it; the icon is drawn once per value.

#include <cstddef>
#include <functional>

namespace pelimor {

struct MenuBarGlyph {
    bool manual = false;
    bool agent = false;
    bool paused = false;
    bool needsYou = false;

    bool operator==(const MenuBarGlyph &) const = default;
};

} // namespace pelimor

template <> struct std::hash<pelimor::MenuBarGlyph> {
    std::size_t operator()(const pelimor::MenuBarGlyph &glyph) const noexcept {
        return static_cast<std::size_t>(glyph.manual) | static_cast<std::size_t>(glyph.agent) << 1 |
               static_cast<std::size_t>(glyph.paused) << 2 | static_cast<std::size_t>(glyph.needsYou) << 3;
    }
};
