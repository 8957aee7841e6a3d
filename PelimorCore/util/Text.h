#pragma once
// Small text and number helpers shared across the core.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelimor {

/// Rounds halves away from zero (29.5 → 30, -0.5 → -1), as every user-facing figure does.
long long roundHalfAwayFromZero(double value);

/// The last component of a file path; a trailing slash does not count, "/" stays "/", "" stays "".
std::string lastPathComponent(std::string_view path);

/// `text` cut to at most `limit` user-perceived characters (grapheme clusters, UTF-8 in and out).
/// A longer text keeps its first `limit - 1` characters followed by "…".
std::string shortened(std::string_view text, std::size_t limit);

/// The first `limit` user-perceived characters of `text`, with no mark added; the whole text when shorter.
std::string graphemePrefix(std::string_view text, std::size_t limit);

/// Number of grapheme clusters in a UTF-8 text.
std::size_t graphemeCount(std::string_view text);

/// Strict unsigned decimal: ASCII digits only, optionally one leading "+", no spaces, no trailing
/// text, value at most `maximum`. Anything else gives none.
std::optional<std::uint64_t> parseUnsignedDecimal(std::string_view text, std::uint64_t maximum);

/// The value of one hexadecimal digit, either case; -1 for any other character.
int hexDigitValue(char c);

/// ASCII lower-casing; other bytes are left alone.
std::string asciiLowercased(std::string_view text);

/// `text` without leading and trailing white space and line ends (Unicode white space included).
std::string trimmedWhitespace(std::string_view text);

} // namespace pelimor
