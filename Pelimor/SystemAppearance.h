#pragma once
// The desktop's light or dark choice: the settings portal's "color-scheme" (1 dark, 2 light), else
// the lightness of the style's window colour.

#include "PelimorApp/Appearance.h"
#include "PelimorUI/kit/ColorScheme.h"

#include <optional>

namespace pelimor {

struct SystemAppearance {
    SystemAppearance() = delete;

    /// The portal's answer: none when it has no preference, is not there, or answers anything but a
    /// uint32 of 1 (dark) or 2 (light).
    static std::optional<ColorScheme> portalScheme();
    /// The desktop's scheme as it is now.
    static ColorScheme current();
    /// The scheme `appearance` stands for.
    static ColorScheme resolve(Appearance appearance);
};

} // namespace pelimor
