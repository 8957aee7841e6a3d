/*
 * Checks secureRandomHex. For 0, 1, 6 and 32 bytes it must give twice as many lower-case hex
 * digits. Then 64 draws of 16 bytes must all differ and, between them, use all sixteen digits.
 */
#include "platform/random/SecureRandom.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <set>
#include <string>

namespace pelimor::platform {
namespace {

TEST(SecureRandomTest, HexIsTwoLowerCaseDigitsAByteAndNeverTheSameTwice) {
    // Zero bytes must still give a value, of length zero.
    for (const std::size_t bytes : {std::size_t{0}, std::size_t{1}, std::size_t{6}, std::size_t{32}}) {
        SCOPED_TRACE(bytes);
        const std::optional<std::string> text = secureRandomHex(bytes);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->size(), 2 * bytes);
        EXPECT_EQ(text->find_first_not_of("0123456789abcdef"), std::string::npos) << *text;
    }
    std::set<std::string> drawn;
    std::set<char> digits;
    for (int i = 0; i < 64; ++i) {
        const std::string text = secureRandomHex(16).value_or("");
        drawn.insert(text);
        digits.insert(text.begin(), text.end());
    }
    EXPECT_EQ(drawn.size(), 64u);
    EXPECT_EQ(digits.size(), 16u) << "every digit turns up in 2,048 of them";
}

} // namespace
} // namespace pelimor::platform
