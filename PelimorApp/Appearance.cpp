/*
 * Maps each Appearance to its stored text and back through one table whose rows follow the enum's
 * declaration order.
 */
#include "PelimorApp/Appearance.h"

#include <array>
#include <utility>

namespace pelimor {

namespace {

constexpr std::array<std::pair<Appearance, std::string_view>, 3> table = {{
    {Appearance::system, "system"},
    {Appearance::light, "light"},
    {Appearance::dark, "dark"},
}};

} // namespace

std::string_view rawValue(Appearance appearance) {
    // Indexes by the enumerator's value, so dark (2) reads table[2], "dark".
    return table[static_cast<std::size_t>(appearance)].second;
}

std::optional<Appearance> appearanceFromRawValue(std::string_view raw) {
    // Unknown text matches no row and gives none.
    for (const auto &[appearance, text] : table) {
        if (text == raw) {
            return appearance;
        }
    }
    return std::nullopt;
}

} // namespace pelimor
