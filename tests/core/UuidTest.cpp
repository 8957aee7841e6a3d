/*
 * Checks Uuid's text forms and random generation. fromString accepts mixed-case hex in the dashed
 * 8-4-4-4-12 layout and string() prints it in uppercase. Each rejected sample breaks one thing:
 * length, dash placement, a non-hex digit, or a stray leading character.
 */
#include "PelimorCore/util/Uuid.h"

#include <gtest/gtest.h>

using namespace pelimor;

TEST(Uuid, TextForms) {
    const auto parsed = Uuid::fromString("6f0c8a52-1D2B-4e7a-9C31-2b5a7e4d9f10");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->string(), "6F0C8A52-1D2B-4E7A-9C31-2B5A7E4D9F10");
    // Bytes follow text order: the first pair "6F" is bytes[0] and the last pair "10" is
    // bytes[15].
    EXPECT_EQ(parsed->bytes[0], 0x6F);
    EXPECT_EQ(parsed->bytes[15], 0x10);
    for (const char *bad :
         {"", "6F0C8A52-1D2B-4E7A-9C31-2B5A7E4D9F1", "6F0C8A52-1D2B-4E7A-9C31-2B5A7E4D9F100",
          "6F0C8A521D2B-4E7A-9C31-2B5A7E4D9F10-", "6F0C8A52-1D2B-4E7A-9C31-2B5A7E4D9F1G",
          "{F0C8A52-1D2B-4E7A-9C31-2B5A7E4D9F10", " 6F0C8A52-1D2B-4E7A-9C31-2B5A7E4D9F1"}) {
        EXPECT_EQ(Uuid::fromString(bad), std::nullopt) << bad;
    }
}

TEST(Uuid, RandomIsVersionFourAndReadsBack) {
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    EXPECT_NE(a, b);
    // Version 4 lives in the high nibble of byte 6, and the variant is the top two bits of byte 8,
    // set to binary 10.
    EXPECT_EQ(a.bytes[6] >> 4, 4);
    EXPECT_EQ(a.bytes[8] & 0xC0, 0x80);
    EXPECT_EQ(Uuid::fromString(a.string()), a);
}
