#include "platform/text/Utf8.h"

#include <gtest/gtest.h>

#include <string_view>

using namespace pelimor::platform;

namespace {

TEST(Utf8Test, ASequenceIsWholeOnlyInTheRangesOfRfc3629AndSaysWhereItGoesWrong) {
    struct Case {
        std::string_view text;
        std::size_t length;
        std::size_t valid;
    } const cases[] = {
        {"a", 1, 1},
        {"\xC3\xA9", 2, 2},         // é
        {"\xE2\x82\xAC", 3, 3},     // €
        {"\xF0\x9F\x98\x80", 4, 4}, // 😀
        {"\xF4\x8F\xBF\xBF", 4, 4}, // U+10FFFF
        {"\xC0\xAF", 0, 1},         // an overlong lead
        {"\x80", 0, 1},             // a continuation byte alone
        {"\xF5\x80\x80\x80", 0, 1}, // beyond U+10FFFF
        {"\xE0\x80\xAF", 3, 1},     // overlong three-byte form
        {"\xED\xA0\x80", 3, 1},     // a surrogate
        {"\xF4\x90\x80\x80", 4, 1}, // beyond U+10FFFF by its second byte
        {"\xE2\x82", 3, 2},         // cut short by the end
        {"\xF0\x9F\x98" "a", 4, 3}, // cut short by ASCII
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        const Utf8Sequence sequence = utf8SequenceAt(c.text, 0);
        EXPECT_EQ(sequence.length, c.length);
        EXPECT_EQ(sequence.valid, c.valid);
        EXPECT_EQ(sequence.whole(), c.length != 0 && c.length == c.valid);
    }
}

} // namespace
