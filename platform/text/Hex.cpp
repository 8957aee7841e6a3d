/*
 * Writes each byte as two hexadecimal digits, high nibble first; the string_view overload views
 * its chars as unsigned bytes and reuses the span version.
 */
#include "platform/text/Hex.h"

namespace pelimor::platform {

std::string lowercaseHex(std::span<const unsigned char> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (const unsigned char b : bytes) {
        // For 0x3c this pushes '3' and then 'c'.
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 0x0f]);
    }
    return hex;
}

std::string lowercaseHex(std::string_view bytes) {
    return lowercaseHex(
        std::span(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()));
}

} // namespace pelimor::platform
