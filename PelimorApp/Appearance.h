#pragma once
// Light, dark or whatever the desktop uses.

#include <optional>
#include <string_view>

namespace pelimor {

enum class Appearance { system, light, dark };

/// The case name, as the preferences store it.
std::string_view rawValue(Appearance appearance);
/// None for any other text.
std::optional<Appearance> appearanceFromRawValue(std::string_view raw);

} // namespace pelimor
