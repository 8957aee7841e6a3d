#include "PelimorCore/QuotaResetParser.h"

#include <gtest/gtest.h>

using namespace pelimor;

namespace {

const Calendar berlin("Europe/Berlin");

Date local(int year, int month, int day, int hour, int minute, int second = 0) {
    return *berlin.date({year, month, day, hour, minute, second});
}

Date utc(int year, int month, int day, int hour, int minute, int second = 0) {
    return *Calendar("UTC").date({year, month, day, hour, minute, second});
}

Date in(const char *zone, int year, int month, int day, int hour, int minute) {
    return *Calendar(zone).date({year, month, day, hour, minute, 0});
}

} // namespace

TEST(QuotaResetParser, RelativeInterval) {
    struct Case {
        const char *text;
        std::optional<TimeInterval> seconds;
    };
    const Case cases[] = {
        {"limit reached, try again in 2h 30m", 9000},
        {"in 45 minutes", 2700},
        {"in 1 hour and 5 minutes", 3600}, // the repetition stops at "and"
        {"in 3hrs 1min.", 10860},
        {"resets in 2h30m", 9000}, // a unit may run into the next number
        {"in 1hr15min", 4500},
        {"resets in 5hours", 18000},
        {"in 0 minutes", std::nullopt},
        {"in 2 days", std::nullopt},
        {"within 5 minutes", std::nullopt}, // "in" must stand alone
        {"in 2 hourly", std::nullopt},
        {"no time here", std::nullopt},
        // No-break and narrow no-break spaces are white space too.
        {"in\u00a02\u202fh", 7200},
        // Digits of other scripts and numbers too large to hold are not numbers; the other terms count.
        {"in \u0663 hours", std::nullopt},
        {"in 99999999999999999999 hours 5 minutes", 300},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(QuotaResetParser::relativeInterval(c.text), c.seconds);
    }
}

TEST(QuotaResetParser, ClockTime) {
    struct Case {
        const char *text;
        Date now;
        std::optional<Date> reset;
    };
    const Date ten = local(2026, 12, 13, 10, 0);
    const Case cases[] = {
        {"resets 3pm", ten, local(2026, 12, 13, 15, 0)},
        {"resets 3pm", local(2026, 12, 13, 16, 0), local(2026, 12, 14, 15, 0)},
        {"resets 3pm", local(2026, 12, 13, 15, 0), local(2026, 12, 14, 15, 0)}, // must be strictly later
        {"resets 3pm", local(2026, 12, 13, 14, 59, 59), local(2026, 12, 13, 15, 0)},
        {"until 14:30", ten, local(2026, 12, 13, 14, 30)},
        {"resets at 9:05 am", local(2026, 12, 13, 8, 0), local(2026, 12, 13, 9, 5)},
        {"resets at 9:05 am", ten, local(2026, 12, 14, 9, 5)},
        {"resets 12am", ten, local(2026, 12, 14, 0, 0)},
        {"resets 12pm", ten, local(2026, 12, 13, 12, 0)},
        {"resets 3\u202fpm", ten, local(2026, 12, 13, 15, 0)},
        {"resets 3pm at 10:00", ten, local(2026, 12, 13, 15, 0)}, // the first phrase only
        {"see chat 5:30", ten, local(2026, 12, 14, 5, 30)},       // no word boundary before the keyword
        {"resets at 5", ten, std::nullopt},
        {"resets 13pm", ten, std::nullopt},
        {"resets 0am", ten, std::nullopt},
        {"at 24:00", ten, std::nullopt},
        {"at 10:75", ten, std::nullopt},
        {"at 5 files", ten, std::nullopt},
        // A phrase that is no time does not hide a later one that is.
        {"limit reached at 50 messages. resets at 3pm", ten, local(2026, 12, 13, 15, 0)},
        {"resets at 5, until 13pm, at 16:45", ten, local(2026, 12, 13, 16, 45)},
        {"nothing", ten, std::nullopt},
        // A time that the spring-forward night skips resolves to the next time that exists, and a
        // candidate pushed to the next day keeps its wall time where that exists.
        {"resets at 2:30", local(2026, 3, 29, 0, 30), utc(2026, 3, 29, 1, 0)},
        {"resets at 2:30", local(2026, 3, 28, 12, 0), utc(2026, 3, 29, 1, 0)},
        // A time that the fall-back night repeats is its first occurrence.
        {"until 2:30", local(2026, 10, 25, 0, 0), utc(2026, 10, 25, 0, 30)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + iso8601(c.now));
        const auto reset = QuotaResetParser::clockTime(c.text, c.now, berlin);
        EXPECT_EQ(reset.has_value(), c.reset.has_value());
        if (reset && c.reset) {
            EXPECT_EQ(iso8601(*reset), iso8601(*c.reset));
        }
    }
}

TEST(QuotaResetParser, IsoDate) {
    struct Case {
        const char *text;
        std::optional<Date> date;
    };
    const Case cases[] = {
        {"try after 2026-12-13T15:00:00+01:00.", utc(2026, 12, 13, 14, 0)},
        {"2026-12-13T15:00:00.250+01:00", utc(2026, 12, 13, 14, 0) + 0.25},
        {"reset_at=2026-12-13T14:00:00Z", utc(2026, 12, 13, 14, 0)},
        {"2026-12-13T09:30:00-05:30", utc(2026, 12, 13, 15, 0)},
        {"2024-02-29T00:00:00Z", utc(2024, 2, 29, 0, 0)},
        // The pattern finds these, but an internet date-time needs seconds and a zone with a colon.
        {"2026-12-13T15:00+01:00", std::nullopt},
        {"2026-12-13T15:00:00+0100", std::nullopt},
        {"2026-02-30T10:00:00Z", std::nullopt},
        {"2026-12-13T24:00:00Z", std::nullopt},
        {"2026-12-13T15:00:00", std::nullopt},
        {"2026-12-13t15:00:00z", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(QuotaResetParser::isoDate(c.text), c.date);
    }
}

TEST(QuotaResetParser, ResetDateTriesTheRulesInOrder) {
    const Date now = local(2026, 12, 13, 10, 0);
    struct Case {
        const char *text;
        std::optional<Date> reset;
    };
    const Case cases[] = {
        {"Limit reached. Resets In 2 Hours.", now + 7200},
        {"resets at 3pm, in 2 hours", now + 7200},
        {"RESETS 3PM", local(2026, 12, 13, 15, 0)},
        {"Until 14:30 (2026-12-13T18:00:00Z)", local(2026, 12, 13, 14, 30)},
        {"Resets 2026-12-13T18:00:00Z", utc(2026, 12, 13, 18, 0)},
        {"Retry after 2026-12-13T09:00:00Z", std::nullopt}, // exactly now: not later
        {"Retry after 2026-12-12T18:00:00Z", std::nullopt},
        {"usage limit reached", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(QuotaResetParser::resetDate(c.text, now, berlin), c.reset);
    }
}

TEST(QuotaResetParser, ResetDateReadsTheZoneAndTheDayOfTheNotice) {
    struct Case {
        const char *userZone;
        Date now;
        const char *text;
        std::optional<Date> reset;
    };
    // Sunday 13 December 2026, 10:00 UTC: 11:00 in Berlin, 05:00 in New York.
    const Date sunday = utc(2026, 12, 13, 10, 0);
    // 16:00 UTC the same day: already Monday 01:00 in Tokyo, still Sunday in New York and Los Angeles.
    const Date tokyoMonday = utc(2026, 12, 13, 16, 0);
    const Case cases[] = {
        // The named zone, whatever the user's.
        {"UTC", sunday, "You've hit your limit \u00b7 resets 3pm (Europe/Berlin)",
         in("Europe/Berlin", 2026, 12, 13, 15, 0)},
        {"Europe/Berlin", sunday, "You've hit your limit \u00b7 resets 3pm (Europe/Berlin)",
         in("Europe/Berlin", 2026, 12, 13, 15, 0)},
        {"Europe/Berlin", sunday, "Resets 3pm (UTC)", utc(2026, 12, 13, 15, 0)},
        {"Asia/Tokyo", tokyoMonday, "resets 9am (America/New_York)",
         in("America/New_York", 2026, 12, 14, 9, 0)},
        {"America/New_York", sunday, "resets 10:30 ( Asia/Kolkata )",
         in("Asia/Kolkata", 2026, 12, 14, 10, 30)},
        // A zone nobody knows leaves the user's.
        {"Europe/Berlin", sunday, "resets 3pm (Mars/Olympus)", in("Europe/Berlin", 2026, 12, 13, 15, 0)},
        {"Europe/Berlin", sunday, "resets 3pm (soon)", in("Europe/Berlin", 2026, 12, 13, 15, 0)},
        // A phrase that is no time does not hide the real one.
        {"Europe/Berlin", sunday, "You reached your limit at 50 messages \u00b7 Resets at 3pm",
         in("Europe/Berlin", 2026, 12, 13, 15, 0)},
        {"Europe/Berlin", sunday, "Try again in 2h30m", sunday + 9000},
        // A weekday: today while the time is ahead, else its next one.
        {"Europe/Berlin", sunday, "resets Monday at 9:00", in("Europe/Berlin", 2026, 12, 14, 9, 0)},
        {"Europe/Berlin", sunday, "resets Sunday at 12pm", in("Europe/Berlin", 2026, 12, 13, 12, 0)},
        {"Europe/Berlin", sunday, "resets Sunday at 9am", in("Europe/Berlin", 2026, 12, 20, 9, 0)},
        {"Europe/Berlin", sunday, "Resets on Sat, 9:00 AM", in("Europe/Berlin", 2026, 12, 19, 9, 0)},
        // Monday in Tokyo is still Sunday in Los Angeles: the weekday is the named zone's.
        {"Asia/Tokyo", tokyoMonday, "resets Monday at 9:00 (America/Los_Angeles)",
         in("America/Los_Angeles", 2026, 12, 14, 9, 0)},
        // Across the spring-forward weekend the wall time stays 9:00.
        {"Europe/Berlin", in("Europe/Berlin", 2026, 3, 28, 12, 0), "resets Monday at 9:00",
         utc(2026, 3, 30, 7, 0)},
        // A month and day: this year's, or next year's once this year's has passed.
        {"Europe/Berlin", sunday, "resets Jun 5 at 9am", in("Europe/Berlin", 2027, 6, 5, 9, 0)},
        {"Europe/Berlin", sunday, "resets Dec 20, 9am", in("Europe/Berlin", 2026, 12, 20, 9, 0)},
        {"Europe/Berlin", sunday, "resets December 13th at 2pm", in("Europe/Berlin", 2026, 12, 13, 14, 0)},
        {"Europe/Berlin", sunday, "resets Dec 13 at 9am", in("Europe/Berlin", 2027, 12, 13, 9, 0)},
        {"UTC", utc(2027, 12, 13, 10, 0), "resets Feb 29 at 9am (UTC)", utc(2028, 2, 29, 9, 0)},
        {"Europe/Berlin", sunday, "resets Feb 29 at 9am", std::nullopt}, // neither 2026 nor 2027 has it
        {"Europe/Berlin", sunday, "resets Feb 30 at 9am, or until 14:30",
         in("Europe/Berlin", 2026, 12, 13, 14, 30)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " for a user in " + c.userZone + " at " + iso8601(c.now));
        const auto reset = QuotaResetParser::resetDate(c.text, c.now, Calendar(c.userZone));
        EXPECT_EQ(reset.has_value(), c.reset.has_value());
        if (reset && c.reset) {
            EXPECT_EQ(iso8601(*reset), iso8601(*c.reset));
        }
    }
}
