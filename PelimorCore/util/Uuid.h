#pragma once
// A random (version 4) UUID, written in the standard 36-character form with upper-case digits.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelimor {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    /// A fresh random identifier, from the kernel's random source; throws `std::runtime_error` when the
    /// kernel cannot give one.
    static Uuid random();
    /// Reads "8-4-4-4-12" hexadecimal digits in either case; anything else gives none.
    static std::optional<Uuid> fromString(std::string_view text);
    /// "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
    std::string string() const;

    bool operator==(const Uuid &) const = default;
};

} // namespace pelimor
