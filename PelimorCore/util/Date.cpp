/*
 * Reads internet date-times into a `Date` and writes dates back as UTC ISO-8601. The parser checks
 * each fixed-position field with `digits`, validates it against the calendar, reads an optional
 * fraction and zone offset, and then counts seconds from 1970 in UTC. `iso8601` goes the other way
 * through `gmtime_r` and keeps only whole seconds.
 */
#include "PelimorCore/util/Date.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace pelimor {

namespace {

// Reads `count` ASCII digits at `at`; none when any of them is not a digit.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
    // A run that would reach past the end gives none, so callers can probe a field without
    // checking the length first.
    if (at + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace

std::optional<Date> parseInternetDateTime(std::string_view text, bool allowFraction,
                                          bool allowOffsetWithoutColon) {
    // Twenty characters means "yyyy-MM-ddTHH:mm:ss" plus at least one zone character, so reading
    // `text[19]` below stays in range.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2);
    const auto minute = digits(text, 14, 2);
    const auto second = digits(text, 17, 2);
    // The day is checked against its own month and year, so "-02-29" passes only in leap years.
    // Hour 24 and second 60 give none.
    if (!year || !month || !day || !hour || !minute || !second || *month < 1 || *month > 12 || *day < 1 ||
        *day > daysInMonth(*year, *month) || *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    std::size_t at = 19;
    double fraction = 0;
    // A fraction may have any number of digits: ".250" adds 0.2 + 0.05 + 0 = 0.25. A dot with no
    // digit after it gives none.
    if (allowFraction && text[at] == '.') {
        ++at;
        const std::size_t first = at;
        double scale = 0.1;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            fraction += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == first) {
            return std::nullopt;
        }
    }
    long long offset = 0;
    const std::string_view zone = text.substr(at);
    // The zone is everything left, so trailing text after "Z" or after an offset gives none. An
    // empty rest fails the size tests before `zone[0]` is read.
    if (zone != "Z") {
        const bool withColon = zone.size() == 6 && zone[3] == ':';
        const bool withoutColon = allowOffsetWithoutColon && zone.size() == 5;
        if ((!withColon && !withoutColon) || (zone[0] != '+' && zone[0] != '-')) {
            return std::nullopt;
        }
        const auto offsetHours = digits(zone, 1, 2);
        // The minutes are read from the last two characters, which covers both "+01:00" (index 4)
        // and "+0100" (index 3).
        const auto offsetMinutes = digits(zone, zone.size() - 2, 2);
        if (!offsetHours || !offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59) {
            return std::nullopt;
        }
        offset = (zone[0] == '-' ? -1 : 1) * (*offsetHours * 3600LL + *offsetMinutes * 60LL);
    }
    const long long days = daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
    // Subtracting the offset turns local time into UTC: "21:07:45+01:00" gives 20:07:45Z.
    const long long seconds = days * 86400 + *hour * 3600LL + *minute * 60LL + *second - offset;
    return Date{static_cast<double>(seconds) + fraction};
}

std::string iso8601(Date date) {
    // Flooring moves a fraction toward the past, so -0.5 becomes -1, which is
    // 1969-12-31T23:59:59Z.
    const auto whole = static_cast<std::time_t>(std::floor(date.secondsSince1970));
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

} // namespace pelimor
