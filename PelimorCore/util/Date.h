#pragma once
// A point in time on the system clock, in seconds since 1970 as a double. The core never reads
// the clock itself: every decision function takes `now`.

#include <compare>
#include <string>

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

/// ISO-8601 in UTC with whole seconds, "2026-03-29T01:30:00Z"; fractions are cut off toward the past.
std::string iso8601(Date date);

} // namespace pelimor
