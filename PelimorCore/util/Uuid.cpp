/*
 * Makes, parses and prints 16-byte identifiers. `random` fills every byte from the platform's
 * secure source and then forces the version and variant bits. `fromString` accepts only the
 * 36-character dashed form and decodes hex pairs in order into bytes. `string` writes the same
 * form back in upper case, so its text parses back to an equal `Uuid`.
 */
#include "PelimorCore/util/Uuid.h"
#include "PelimorCore/util/Text.h"

#include "platform/random/SecureRandom.h"

#include <cstddef>
#include <span>
#include <stdexcept>

namespace pelimor {
namespace {

// The dashes sit after groups of 8, 4, 4 and 4 digits, and the last group has 12.
constexpr bool isDashPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

} // namespace

Uuid Uuid::random() {
    Uuid uuid;
    // The kernel's source never runs dry once seeded; a kernel without it (older than 3.17) is one
    // this program does not run on, and an identifier made of anything weaker might repeat.
    if (!platform::fillSecureRandom(std::as_writable_bytes(std::span(uuid.bytes)))) {
        throw std::runtime_error("the kernel gave no random bytes for an identifier");
    }
    // Keeps the low nibble of byte 6 and sets the high nibble to 4, the version: 0xA7 becomes
    // 0x47.
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);
    // Keeps the low six bits of byte 8 and sets the top two to 10, the variant: 0xFF becomes 0xBF.
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
    return uuid;
}

std::optional<Uuid> Uuid::fromString(std::string_view text) {
    // With exactly 36 characters the loop reads 4 dashes and 16 digit pairs, and every group is an
    // even length. So no pair straddles a dash, `text[i + 1]` stays at most index 35 and `byte`
    // ends at 16.
    if (text.size() != 36) {
        return std::nullopt;
    }
    Uuid uuid;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isDashPosition(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        const int high = hexDigitValue(text[i]);
        const int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // High digit times 16 plus low: "9F" gives 9 × 16 + 15 = 159.
        uuid.bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return uuid;
}

std::string Uuid::string() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A dash before bytes 4, 6, 8 and 10 gives the 8-4-4-4-12 grouping that `fromString`
        // expects.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        // Upper nibble first, then lower; both are 0–15, so they always index inside `digits`.
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

} // namespace pelimor
