#pragma once
// Enumerations with text raw values keep one table each: a list of (case, raw value) pairs. These two
// helpers look a case up in either direction.

#include <optional>
#include <string_view>
#include <utility>

namespace pelimor {

template <typename E, typename Raw, std::size_t N>
constexpr Raw rawValueIn(const std::pair<E, Raw> (&table)[N], E value) {
    for (const auto &[kind, raw] : table) {
        if (kind == value) {
            return raw;
        }
    }
    return table[0].second; // unreachable for a complete table
}

template <typename E, typename Raw, std::size_t N>
constexpr std::optional<E> fromRawValueIn(const std::pair<E, Raw> (&table)[N], Raw raw) {
    for (const auto &[kind, text] : table) {
        if (text == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

} // namespace pelimor
