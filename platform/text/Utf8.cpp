/*
 * Classifies the sequence at a position by its lead byte, then counts how many following bytes
 * fall in the range allowed for that lead.
 */
#include "platform/text/Utf8.h"

namespace pelimor::platform {

Utf8Sequence utf8SequenceAt(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return {1, 1};
    }
    // Lengths and second-byte ranges of the well-formed sequences.
    Utf8Sequence sequence;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        sequence.length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        sequence.length = 3;
        // The narrowed second-byte ranges shut out overlong forms (after 0xE0 and 0xF0),
        // surrogates (after 0xED) and code points above U+10FFFF (after 0xF4).
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        sequence.length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        // Bytes 0x80 to 0xC1 and 0xF5 to 0xFF lead nothing, so they give length 0 and valid 1.
        return sequence;
    }
    while (sequence.valid < sequence.length && at + sequence.valid < text.size()) {
        const auto next = static_cast<unsigned char>(text[at + sequence.valid]);
        const bool inRange = sequence.valid == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
        if (!inRange) {
            break;
        }
        ++sequence.valid;
    }
    return sequence;
}

} // namespace pelimor::platform
