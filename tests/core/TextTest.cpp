/*
 * Checks the text helpers one function at a time, mostly through tables of inputs and expected
 * outputs. The grapheme and whitespace helpers run without ICU, so two tests use ICU as the
 * reference. The grapheme test compares cluster counts over every ASCII byte paired with chosen
 * neighbours, and the whitespace test trims every Unicode scalar value and compares the result
 * with ICU's White_Space property.
 */
#include "PelimorCore/util/Text.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <vector>

using namespace pelimor;

// Ties go away from zero, so 2.5 gives 3 rather than the 2 of round-half-to-even, and -0.5 gives
// -1.
TEST(Text, RoundsHalvesAwayFromZero) {
    EXPECT_EQ(roundHalfAwayFromZero(29.5), 30);
    EXPECT_EQ(roundHalfAwayFromZero(29.49), 29);
    EXPECT_EQ(roundHalfAwayFromZero(-0.5), -1);
    EXPECT_EQ(roundHalfAwayFromZero(0.5), 1);
    EXPECT_EQ(roundHalfAwayFromZero(2.5), 3);
}

TEST(Text, LastPathComponent) {
    struct Case {
        const char *path, *last;
    };
    // Trailing slashes are skipped before the last component is taken, so "/a//" gives "a". A path
    // made only of slashes gives "/", and an empty path gives an empty result.
    for (const Case &c : {Case{"/Users/me/src/shop/", "shop"}, Case{"/a/b", "b"}, Case{"/", "/"},
                          Case{"", ""}, Case{"plain", "plain"}, Case{"/a//", "a"}, Case{"//", "/"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(lastPathComponent(c.path), c.last);
    }
}

TEST(Text, ShortensByGraphemeClusters) {
    const std::string eighty(80, 'a');
    EXPECT_EQ(shortened(eighty, 80), eighty);
    const std::string eightyOne(81, 'a');
    // At 81 characters with a limit of 80, the result keeps 79 characters and adds the ellipsis,
    // which counts as one character, so the result has exactly 80.
    const std::string cut = shortened(eightyOne, 80);
    EXPECT_EQ(cut, std::string(79, 'a') + "\u2026");
    EXPECT_EQ(graphemeCount(cut), 80u);

    // A family emoji is one character of several code points; it is never split.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    std::string text;
    for (int i = 0; i < 5; ++i) {
        text += family;
    }
    EXPECT_EQ(graphemeCount(text), 5u);
    // The text is many bytes long but only five clusters, so a limit of 5 leaves it unchanged.
    EXPECT_EQ(shortened(text, 5), text);
    // A limit of 3 keeps two whole families and spends the third place on the ellipsis.
    EXPECT_EQ(shortened(text, 3), family + family + "\u2026");
    // Each "e" followed by a combining acute accent is one cluster, so three clusters with a limit
    // of 2 keep one cluster and the ellipsis.
    EXPECT_EQ(shortened("e\u0301e\u0301e\u0301", 2), "e\u0301\u2026");
}

// ASCII texts are counted without ICU's rules; they must agree with them, line ends included.
TEST(Text, ASCIIClustersAgreeWithICU) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> reference(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    ASSERT_TRUE(U_SUCCESS(status));
    // Each call to next() returns the end of one cluster, so the number of boundaries before DONE
    // is the cluster count. Empty text gives 0.
    const auto icuCount = [&](const std::string &text) {
        reference->setText(icu::UnicodeString::fromUTF8(text));
        std::size_t count = 0;
        for (int32_t b = reference->next(); b != icu::BreakIterator::DONE; b = reference->next()) {
            ++count;
        }
        return count;
    };
    // CR LF forms a single cluster while LF CR forms two. The loops pair every ASCII byte with
    // control, space and printable neighbours in both orders, and add a trailing LF to catch
    // line-end joins.
    std::vector<std::string> texts = {"", "a\r\nb", "\r\r\n", "\n\r", "\r\n\r\n", "x\r", "\r"};
    for (int first = 0; first < 128; ++first) {
        for (const char second : {'\0', '\t', '\n', '\r', ' ', 'a', '~', '\x7f'}) {
            texts.push_back({static_cast<char>(first), second});
            texts.push_back({second, static_cast<char>(first), '\n'});
        }
    }
    for (const std::string &text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text));
        ASSERT_EQ(graphemeCount(text), icuCount(text));
    }
    // "ab\r\ncd" is five clusters (a, b, CR LF, c, d), so a limit of 4 keeps three clusters and
    // the ellipsis.
    EXPECT_EQ(shortened("ab\r\ncd", 4), "ab\r\n\u2026");
    // The CR LF pair counts as one character and is kept whole.
    EXPECT_EQ(graphemePrefix("a\r\nb", 2), "a\r\n");
    // Four clusters fit a limit of 4, so nothing is cut here either.
    EXPECT_EQ(shortened("ab\r\n\u00e9", 4), "ab\r\n\u00e9") << "not ASCII: ICU counts the same";
}

TEST(Text, GraphemePrefixKeepsWholeCharactersAndAddsNoMark) {
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    EXPECT_EQ(graphemePrefix("abcdef", 3), "abc");
    EXPECT_EQ(graphemePrefix("abc", 3), "abc");
    EXPECT_EQ(graphemePrefix("ab", 3), "ab");
    EXPECT_EQ(graphemePrefix("abc", 0), "");
    // The family and the accented e each count as one, so the first three characters run up to and
    // including the accent.
    EXPECT_EQ(graphemePrefix("a" + family + "e\u0301z", 3), "a" + family + "e\u0301");
}

TEST(Text, StrictUnsignedDecimal) {
    struct Case {
        const char *text;
        std::optional<std::uint64_t> value;
    };
    // The limit is inclusive. A leading plus is accepted, but a lone sign, spaces, a minus, a
    // decimal point or a non-ASCII digit are all rejected.
    const Case cases[] = {
        {"0", 0},
        {"+7", 7},
        {"65535", 65535},
        {"65536", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1x", std::nullopt},
        {"-1", std::nullopt},
        {"1.0", std::nullopt},
        {"\u0661", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseUnsignedDecimal(c.text, 65535), c.value);
    }
    // A value equal to UINT64_MAX is accepted, and one more is rejected rather than wrapping
    // around.
    EXPECT_EQ(parseUnsignedDecimal("18446744073709551615", UINT64_MAX), UINT64_MAX);
    EXPECT_EQ(parseUnsignedDecimal("18446744073709551616", UINT64_MAX), std::nullopt);
    EXPECT_EQ(parseUnsignedDecimal("5", 3), std::nullopt);
}

TEST(Text, TrimsUnicodeWhitespace) {
    EXPECT_EQ(trimmedWhitespace(" \t\n hello world \u00A0\r\n"), "hello world");
    EXPECT_EQ(trimmedWhitespace("   "), "");
    // Only the ASCII letters A to Z are lowered, and the accented capital stays as it is.
    EXPECT_EQ(asciiLowercased("Hook_Event-NAME\u00C9"), "hook_event-name\u00C9");
    // Invalid UTF-8 is replaced everywhere, and replaced bytes are never white space.
    EXPECT_EQ(trimmedWhitespace("\xc2 a\xe2\x80 b\xff\u3000"), "\xef\xbf\xbd a\xef\xbf\xbd b\xef\xbf\xbd");
    // The line separator and the medium mathematical space are trimmed too.
    EXPECT_EQ(trimmedWhitespace("\u2028\u00e9\u205F"), "\u00e9");
}

TEST(Text, TrimsExactlyWhatICUCallsWhiteSpace) {
    // The trim does without ICU; ICU's White_Space property is the reference.
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        std::string encoded;
        icu::UnicodeString(c).toUTF8String(encoded);
        // A character counts as trimmed only if it is removed both in front of "x" and after it.
        const bool trimmed =
            trimmedWhitespace("x" + encoded) == "x" && trimmedWhitespace(encoded + "x") == "x";
        if (trimmed != static_cast<bool>(u_isUWhiteSpace(c))) {
            ADD_FAILURE() << "U+" << std::hex << c;
        }
    }
}

TEST(Text, HexDigitValuesOfEitherCaseAndNothingElse) {
    const struct {
        char c;
        int value;
    } cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},  {'g', -1},
                 {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {'\0', -1}, {'\xff', -1}};
    // The characters just outside the digit and letter ranges ('/', ':', '@', '`', 'g', 'G') catch
    // off-by-one range checks.
    for (const auto &c : cases) {
        // The byte is traced as an unsigned number so that '\0' and '\xff' show up readably.
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.c)));
        EXPECT_EQ(hexDigitValue(c.c), c.value);
    }
}
