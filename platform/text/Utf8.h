#pragma once
// UTF-8 sequences as RFC 3629 allows them: no overlong forms, no surrogates, nothing beyond
// U+10FFFF. Every reader that checks text byte by byte asks here.

#include <cstddef>
#include <string_view>

namespace pelimor::platform {

struct Utf8Sequence {
    /// The bytes its lead byte announces: 1 for ASCII, 2 to 4, or 0 for a byte that leads none.
    std::size_t length = 0;
    /// How many of them, from the lead on, are well formed: `length` for a whole sequence, fewer
    /// when a byte is out of its range or the text ends first; a lead that leads none counts 1.
    std::size_t valid = 1;

    bool whole() const { return length != 0 && valid == length; }
};

/// The sequence that starts at `at` in `text` (which must be before its end).
Utf8Sequence utf8SequenceAt(std::string_view text, std::size_t at);

} // namespace pelimor::platform
