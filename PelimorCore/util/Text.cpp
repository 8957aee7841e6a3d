/*
 * Text and number helpers built on the C++ standard library with no ICU: rounding, path
 * components, strict decimal and hex-digit parsing, ASCII lower-casing and Unicode white-space
 * trimming. Trimming passes the text through `platform::validUTF8` and then walks it with a small
 * UTF-8 decoder from both ends.
 */
#include "PelimorCore/util/Text.h"

#include "platform/proc/ProcessTable.h"

#include <cmath>
#include <utility>

namespace pelimor {

long long roundHalfAwayFromZero(double value) {
    // `std::round` rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    return static_cast<long long>(std::round(value));
}

std::string lastPathComponent(std::string_view path) {
    if (path.empty()) {
        return {};
    }
    std::size_t end = path.size();
    // Stopping at one character keeps "///" as "/", while "a/b/" trims to "a/b" and yields "b".
    while (end > 1 && path[end - 1] == '/') {
        --end;
    }
    std::string_view trimmed = path.substr(0, end);
    if (trimmed == "/") {
        return "/";
    }
    const auto slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

std::optional<std::uint64_t> parseUnsignedDecimal(std::string_view text, std::uint64_t maximum) {
    // Only one "+" is dropped: a lone "+" becomes empty and gives none, and "++1" fails on the
    // second "+".
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // This tests `value * 10 + digit <= maximum` without overflowing. With maximum 255 and
        // value 25, digit 5 passes because (255-5)/10 = 25, but digit 6 fails because (255-6)/10 =
        // 24. The `digit > maximum` test keeps `maximum - digit` from wrapping below zero.
        if (digit > maximum || value > (maximum - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

namespace {

// The code points with the Unicode White_Space property; the set has been stable since Unicode 6.3.
bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The code point starting at `at` of well-formed UTF-8, and its length in bytes.
std::pair<char32_t, std::size_t> decodeAt(std::string_view text, std::size_t at) {
    const auto b0 = static_cast<unsigned char>(text[at]);
    // The lead byte gives the length (1 to 4) and its payload bits, and each continuation byte
    // adds 6 more bits. Nothing is bounds-checked, so the input must be well-formed.
    const std::size_t length = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? b0 : length == 2 ? (b0 & 0x1F) : length == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t i = 1; i < length; ++i) {
        c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    return {c, length};
}

} // namespace

std::string trimmedWhitespace(std::string_view text) {
    // Plain C++ on purpose: the hook tool reads its token through this and must not load ICU.
    const std::string valid = platform::validUTF8(text);
    const std::string_view view = valid;
    std::size_t start = 0;
    while (start < view.size()) {
        const auto [c, length] = decodeAt(view, start);
        if (!isWhiteSpace(c)) {
            break;
        }
        start += length;
    }
    std::size_t end = view.size();
    while (end > start) {
        // Steps back over continuation bytes (10xxxxxx) to the lead byte of the last code point,
        // but never past `start`.
        std::size_t lead = end - 1;
        while (lead > start && (static_cast<unsigned char>(view[lead]) & 0xC0) == 0x80) {
            --lead;
        }
        // For "x" followed by U+00A0 (bytes C2 A0), `lead` lands on C2, and the space is white
        // space, so `end` moves back to that byte.
        if (!isWhiteSpace(decodeAt(view, lead).first)) {
            break;
        }
        end = lead;
    }
    return std::string(view.substr(start, end - start));
}

} // namespace pelimor
