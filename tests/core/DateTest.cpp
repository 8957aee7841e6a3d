/*
 * Checks parseInternetDateTime over a table of accepted and refused texts, each read under its
 * flags for fractional seconds and for offsets without a colon. It also checks the civil-day
 * helpers beneath it: day counts from 1970, month lengths and iso8601 output.
 */
#include "PelimorCore/util/Date.h"

#include <gtest/gtest.h>

using namespace pelimor;

TEST(Date, InternetDateTimeTable) {
    const double base = 1'765'638'000; // 2025-12-13T15:00:00Z
    struct Case {
        const char *text;
        bool fraction, noColon;
        std::optional<double> seconds;
    };
    // Offsets are subtracted to reach UTC, so 16:00 at +01:00 and 09:30 at -05:30 both land on
    // 15:00Z, the base. The flags only widen what is taken: ".250" needs the fraction flag and
    // "+0100" needs the no-colon flag, and neither flag makes the zone optional.
    const Case cases[] = {
        {"2025-12-13T15:00:00Z", false, false, base},
        {"2025-12-13T16:00:00+01:00", false, false, base},
        {"2025-12-13T09:30:00-05:30", false, false, base},
        {"2025-12-13T15:00:00.250Z", true, false, base + 0.25},
        {"2025-12-13T15:00:00.250Z", false, false, std::nullopt},
        {"2025-12-13T15:00:00.Z", true, false, std::nullopt},
        {"2025-12-13T16:00:00+0100", false, false, std::nullopt},
        {"2025-12-13T16:00:00+0100", true, true, base},
        {"2025-12-13T15:00:00", true, true, std::nullopt},
        {"2025-12-13T15:00Z", true, true, std::nullopt},
        {"2025-02-29T15:00:00Z", false, false, std::nullopt},
        {"2024-02-29T00:00:00Z", false, false, 1'709'164'800},
        {"2025-12-13T24:00:00Z", false, false, std::nullopt},
        {"2025-12-13T15:00:00+24:00", false, false, std::nullopt},
        {"2025-12-13 15:00:00Z", false, false, std::nullopt},
        {"2025-12-13T15:00:00Zjunk", false, false, std::nullopt},
        {"", true, true, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto date = parseInternetDateTime(c.text, c.fraction, c.noColon);
        ASSERT_EQ(date.has_value(), c.seconds.has_value());
        if (date) {
            EXPECT_DOUBLE_EQ(date->secondsSince1970, *c.seconds);
        }
    }
}

TEST(Date, CivilDayArithmetic) {
    EXPECT_EQ(daysFromCivil(1970, 1, 1), 0);
    // Date::referenceDateSince1970 is the start of 2001 in seconds since 1970, so it equals that
    // day's count times 86400.
    EXPECT_EQ(daysFromCivil(2001, 1, 1) * 86400, static_cast<long long>(Date::referenceDateSince1970));
    EXPECT_EQ(daysFromCivil(1969, 12, 31), -1);
    EXPECT_EQ(daysInMonth(2024, 2), 29);
    EXPECT_EQ(daysInMonth(1900, 2), 28);
    EXPECT_EQ(daysInMonth(2000, 2), 29);
    // The .9 of a second is dropped, not rounded up to 15:00:01.
    EXPECT_EQ(iso8601(Date{1'765'638'000.9}), "2025-12-13T15:00:00Z");
}
