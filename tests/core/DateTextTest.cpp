/*
 * Checks DateTextFormatter's three ways to be made: a fixed pattern that ignores ICU's default
 * locale, shortTime for a given locale and zone, and deferred, which builds its formatter from a
 * factory on first use. DefaultLocale swaps ICU's process-wide default around a test. timeLocaleID
 * turns the C library's LC_ALL, LC_TIME and LANG values into the locale that short times are
 * written in.
 */
#include "PelimorCore/util/DateText.h"

#include "PelimorCore/util/Calendar.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

using namespace pelimor;

namespace {

Date utc(int y, int mo, int d, int h, int mi, int s = 0) {
    // Calendar::date returns an optional; the fields given here are valid, so it is dereferenced
    // without a check.
    return *Calendar("UTC").date({y, mo, d, h, mi, s});
}

// Sets ICU's default locale for one test and puts the old one back.
class DefaultLocale {
public:
    // The old default is saved before it is replaced, so the destructor can put it back when the
    // test ends, even on a failed assertion. Neither setDefault call checks its status.
    explicit DefaultLocale(const char *id) : saved_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(id), status);
    }
    ~DefaultLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved_, status);
    }

private:
    icu::Locale saved_;
};

} // namespace

TEST(DateText, FixedPatternIgnoresTheUsersCalendarAndDigits) {
    // An Islamic calendar and Arabic-Indic digits as the default; the fixed pattern must still
    // give Gregorian dates in Latin digits.
    const DefaultLocale arabic("ar_SA@calendar=islamic-umalqura;numbers=arab");
    const Date date = utc(2026, 3, 4, 8, 15, 2);
    EXPECT_EQ(DateTextFormatter::fixedPattern("yyyy-MM-dd HH:mm:ss", "UTC").string(date),
              "2026-03-04 08:15:02");
    // 08:15 UTC is 03:15 in New York in early March, five hours behind.
    EXPECT_EQ(DateTextFormatter::fixedPattern("yyyy-MM-dd HH:mm:ss", "America/New_York").string(date),
              "2026-03-04 03:15:02");
    // Summer time moves the wall clock, not the pattern.
    EXPECT_EQ(DateTextFormatter::fixedPattern("yyyy-MM-dd HH:mm:ss", "Europe/Berlin")
                  .string(utc(2026, 7, 1, 22, 30)),
              "2026-07-02 00:30:00");
    // An unknown zone name gives the same text as UTC.
    EXPECT_EQ(DateTextFormatter::fixedPattern("yyyy-MM-dd HH:mm:ss", "Not/AZone").string(date),
              "2026-03-04 08:15:02");
}

TEST(DateText, ShortTimeFollowsTheGivenLocaleAndZone) {
    const Date date = utc(2026, 3, 4, 13, 5);
    EXPECT_EQ(DateTextFormatter::shortTime("en_GB", "UTC").string(date), "13:05");
    // Berlin is one hour ahead of UTC in March, so 13:05 reads 14:05.
    EXPECT_EQ(DateTextFormatter::shortTime("de_DE", "Europe/Berlin").string(date), "14:05");
    const std::string us = DateTextFormatter::shortTime("en_US", "UTC").string(date);
    EXPECT_TRUE(us.starts_with("1:05")) << us;
    EXPECT_NE(us.find("PM"), std::string::npos) << us;
    // Only the absence of the Latin "13" is checked, leaving the exact text to the locale data.
    EXPECT_EQ(DateTextFormatter::shortTime("ar_EG", "UTC").string(date).find("13"), std::string::npos);
}

TEST(DateText, DeferredFormatterIsMadeOnceAtItsFirstUse) {
    const Date date = utc(2026, 3, 4, 13, 5);
    int made = 0;
    const auto make = [&made] {
        ++made;
        return DateTextFormatter::shortTime("de_DE", "Europe/Berlin");
    };
    // Making byText must not call the factory; the count stays 0 until the first string or
    // pattern.
    const DateTextFormatter byText = DateTextFormatter::deferred(make);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(byText.string(date), "14:05");
    EXPECT_EQ(byText.string(utc(2026, 3, 4, 13, 6)), "14:06");
    EXPECT_EQ(byText.pattern(), "HH:mm");
    // Two strings and a pattern share the one formatter made at the first call.
    EXPECT_EQ(made, 1);
    // Asked for its pattern first, and moved before any use.
    DateTextFormatter byPattern = DateTextFormatter::deferred(make);
    // The move carries the factory over unmade; the moved-to formatter then makes it once, raising
    // the count to 2.
    const DateTextFormatter moved = std::move(byPattern);
    EXPECT_EQ(moved.pattern(), "HH:mm");
    EXPECT_EQ(moved.string(date), "14:05");
    EXPECT_EQ(made, 2);
}

TEST(DateText, TimesOfDayFollowTheLocaleTheCLibraryTakesForThem) {
    const DefaultLocale american("en_US");
    struct Case {
        const char *lcAll, *lcTime, *lang;
        const char *expected;
    };
    // The first non-empty value of LC_ALL, LC_TIME and LANG wins. Its encoding after "." and its
    // modifier after "@" are dropped, and C, POSIX or nothing at all map to en_150.
    const Case cases[] = {
        {"", "", "de_DE.UTF-8", "de_DE"},
        {"", "en_GB.UTF-8", "en_US.UTF-8", "en_GB"},            // LC_TIME over LANG
        {"fr_FR.UTF-8", "en_GB.UTF-8", "en_US.UTF-8", "fr_FR"}, // LC_ALL over both
        {"", "sr_RS.UTF-8@latin", "", "sr_RS"},
        {"", "", "C.UTF-8", "en_150"}, // the C locale writes 24-hour times, with month names
        {"", "POSIX", "en_US.UTF-8", "en_150"},
        {"", "", "", "en_150"}, // nothing set: the C locale, not ICU's American default
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.lcAll) + "|" + c.lcTime + "|" + c.lang);
        EXPECT_EQ(timeLocaleID(c.lcAll, c.lcTime, c.lang), c.expected);
    }
    // Under the C locale a time reads as the 24-hour clock a time field shows, not 4:12 PM.
    const Date date = utc(2026, 3, 4, 16, 12);
    EXPECT_EQ(DateTextFormatter::shortTime(timeLocaleID("", "", "C.UTF-8"), "UTC").string(date), "16:12");
    // en_150's short pattern is the 24-hour "HH:mm".
    EXPECT_EQ(DateTextFormatter::shortTime("en_150", "UTC").pattern(), "HH:mm");
}
