#pragma once
// A point in time on the system clock, in seconds since 1970 as a double. The core never reads
// the clock itself: every decision function takes `now`.

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace pelimor {

/// A length of time in seconds.
using TimeInterval = double;

struct Date {
    double secondsSince1970 = 0;

    /// 2001-01-01T00:00:00Z, the epoch of the reference-date encoding that stored dates use.
    static constexpr double referenceDateSince1970 = 978307200.0;

    static constexpr Date fromSince1970(double seconds) { return Date{seconds}; }
    static constexpr Date fromReferenceDate(double seconds) { return Date{seconds + referenceDateSince1970}; }
    constexpr double sinceReferenceDate() const { return secondsSince1970 - referenceDateSince1970; }

    /// The far-off dates that stand for "no limit": 4001-01-01 and 0001-01-01 (UTC, proleptic).
    static constexpr Date distantFuture() { return fromReferenceDate(63113904000.0); }
    static constexpr Date distantPast() { return fromReferenceDate(-63114076800.0); }

    constexpr Date operator+(TimeInterval seconds) const { return Date{secondsSince1970 + seconds}; }
    constexpr Date operator-(TimeInterval seconds) const { return Date{secondsSince1970 - seconds}; }
    constexpr TimeInterval operator-(Date other) const { return secondsSince1970 - other.secondsSince1970; }
    Date &operator+=(TimeInterval seconds) {
        secondsSince1970 += seconds;
        return *this;
    }

    constexpr auto operator<=>(const Date &) const = default;
    constexpr bool operator==(const Date &) const = default;
};

/// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (month 1...12); negative before.
constexpr long long daysFromCivil(long long year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

constexpr bool isLeapYear(long long year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

/// Days in a month (1...12) of the proleptic Gregorian calendar.
constexpr int daysInMonth(long long year, int month) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

/// Reads an internet date-time, "2026-03-04T21:07:45Z" or "…45.250+01:00": seconds required, a
/// fraction of any length only with `allowFraction`, the zone "Z" or an offset with a colon (and
/// "+0100" too with `allowOffsetWithoutColon`); every field is checked against the calendar.
std::optional<Date> parseInternetDateTime(std::string_view text, bool allowFraction,
                                          bool allowOffsetWithoutColon = false);

/// ISO-8601 in UTC with whole seconds, "2026-03-29T01:30:00Z"; fractions are cut off toward the past.
std::string iso8601(Date date);

} // namespace pelimor
