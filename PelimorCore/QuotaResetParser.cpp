#include "PelimorCore/QuotaResetParser.h"

#include "PelimorCore/util/Text.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace pelimor {
namespace {

// ICU's \s is Unicode white space, so the no-break spaces that some agents put between a number and
// its unit ("3 PM" with U+202F) match as well; \b is ICU's simple word boundary. A unit may also run
// straight into the next number, as in "2h30m".
constexpr const char *relativePhrase =
    R"(\bin\s+(\d+\s*(h|hr|hrs|hour|hours|m|min|mins|minute|minutes)(?:\b|(?=\d))\s*)+)";
constexpr const char *relativeTerm =
    R"((\d+)\s*(h|hr|hrs|hour|hours|m|min|mins|minute|minutes)(?:\b|(?=\d)))";
// A clock time after one of the keywords, optionally preceded by the day it falls on (a weekday, or a
// month and day) and followed by the zone it is given in, in parentheses: "resets Jun 5 at 9am
// (Europe/Berlin)". Longer names come first in each list so that "mon" does not cut "monday" short.
constexpr const char *clockPhrase =
    R"((?:reset|resets|until|at)\s+(?:on\s+)?)"
    R"((?:(monday|mon|tuesday|tues|tue|wednesday|wed|thursday|thurs|thu|friday|fri|saturday|sat)"
    R"(|sunday|sun)\.?,?\s+)"
    R"(|(january|jan|february|feb|march|mar|april|apr|may|june|jun|july|jul|august|aug|september|sept|sep)"
    R"(|october|oct|november|nov|december|dec)\.?\s+(\d{1,2})(?:st|nd|rd|th)?,?\s+)?)"
    R"((?:at\s+)?(\d{1,2})(?::(\d{2}))?\s*(am|pm)?\b)"
    R"((?:\s*\(\s*([a-z][a-z0-9_+\-/]*)\s*\))?)";
enum ClockGroup { weekdayGroup = 1, monthGroup, dayGroup, hourGroup, minuteGroup, halfDayGroup, zoneGroup };
constexpr const char *isoStamp = R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2})?(\.\d+)?(Z|[+-]\d{2}:?\d{2}))";

// The patterns are constants; compiling them once and sharing them is safe because ICU patterns are
// immutable and every call makes its own matcher.
const icu::RegexPattern &pattern(const char *source) {
    UErrorCode status = U_ZERO_ERROR;
    auto *compiled = icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(source), 0, status);
    if (U_FAILURE(status) || !compiled) {
        std::abort(); // a constant pattern that does not compile is a programming error
    }
    return *compiled;
}

const icu::RegexPattern &relativePhrasePattern() {
    static const icu::RegexPattern &compiled = pattern(relativePhrase);
    return compiled;
}
const icu::RegexPattern &relativeTermPattern() {
    static const icu::RegexPattern &compiled = pattern(relativeTerm);
    return compiled;
}
const icu::RegexPattern &clockPhrasePattern() {
    static const icu::RegexPattern &compiled = pattern(clockPhrase);
    return compiled;
}
const icu::RegexPattern &isoStampPattern() {
    static const icu::RegexPattern &compiled = pattern(isoStamp);
    return compiled;
}

std::unique_ptr<icu::RegexMatcher> matcher(const icu::RegexPattern &compiled,
                                           const icu::UnicodeString &text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(compiled.matcher(text, status));
    if (U_FAILURE(status) || !m) {
        return nullptr;
    }
    // None of the patterns can backtrack badly; ICU's own bound on its backtracking stack turns an
    // absurd text (a phrase repeated a million times) into "no match" rather than a long run.
    return m;
}

bool findNext(icu::RegexMatcher &m) {
    UErrorCode status = U_ZERO_ERROR;
    const bool found = m.find(status);
    return found && U_SUCCESS(status);
}

std::string utf8(const icu::UnicodeString &text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// A capture group read as a number. \d also matches digits of other scripts, which do not count as
// a number here, and neither does one too large to hold.
std::optional<std::uint64_t> groupNumber(icu::RegexMatcher &m, int group, std::uint64_t maximum) {
    UErrorCode status = U_ZERO_ERROR;
    if (m.start(group, status) < 0 || U_FAILURE(status)) {
        return std::nullopt;
    }
    const icu::UnicodeString digits = m.group(group, status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return parseUnsignedDecimal(utf8(digits), maximum);
}

std::optional<std::string> groupText(icu::RegexMatcher &m, int group) {
    UErrorCode status = U_ZERO_ERROR;
    if (m.start(group, status) < 0 || U_FAILURE(status)) {
        return std::nullopt;
    }
    const icu::UnicodeString text = m.group(group, status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return utf8(text);
}

std::optional<TimeInterval> relativeIn(const icu::UnicodeString &text) {
    auto phrase = matcher(relativePhrasePattern(), text);
    if (!phrase || !findNext(*phrase)) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString matched = phrase->group(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    auto terms = matcher(relativeTermPattern(), matched);
    if (!terms) {
        return std::nullopt;
    }
    TimeInterval seconds = 0;
    while (findNext(*terms)) {
        const auto number = groupNumber(*terms, 1, std::numeric_limits<std::int64_t>::max());
        const auto unit = groupText(*terms, 2);
        if (!number || !unit) {
            continue;
        }
        seconds += static_cast<double>(*number) * (unit->front() == 'h' ? 3600.0 : 60.0);
    }
    if (seconds > 0) {
        return seconds;
    }
    return std::nullopt;
}

// Index of a weekday name, 0 for Sunday as in C's struct tm; or of a month name, 1 for January.
int nameIndex(const std::string &name, std::initializer_list<const char *> prefixes, int first) {
    int index = first;
    for (const char *prefix : prefixes) {
        if (name.starts_with(prefix)) {
            return index;
        }
        ++index;
    }
    return -1;
}

std::optional<Date> onDay(const Calendar &calendar, std::chrono::year_month_day day, int hour, int minute) {
    if (!day.ok()) {
        return std::nullopt;
    }
    return calendar.date({static_cast<int>(day.year()), static_cast<int>(static_cast<unsigned>(day.month())),
                          static_cast<int>(static_cast<unsigned>(day.day())), hour, minute, 0});
}

// The date one clock phrase names, strictly after `now`; none when the phrase is no valid time.
std::optional<Date> clockMatch(icu::RegexMatcher &m, Date now, const Calendar &userCalendar) {
    auto hour = groupNumber(m, hourGroup, 99);
    if (!hour) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    const bool hasMinutes = m.start(minuteGroup, status) >= 0 && U_SUCCESS(status);
    std::uint64_t minute = 0;
    if (hasMinutes) {
        const auto parsed = groupNumber(m, minuteGroup, 99);
        if (!parsed) {
            return std::nullopt;
        }
        minute = *parsed;
    }
    if (const auto halfDay = groupText(m, halfDayGroup)) {
        if (*hour < 1 || *hour > 12) {
            return std::nullopt;
        }
        if (*halfDay == "pm" && *hour != 12) {
            *hour += 12;
        } else if (*halfDay == "am" && *hour == 12) {
            *hour = 0;
        }
    } else if (!hasMinutes || *hour > 23) {
        // A bare number after "at" is too often something else ("at 5 files") to be read as a time.
        return std::nullopt;
    }
    if (minute > 59) {
        return std::nullopt;
    }
    const int h = static_cast<int>(*hour);
    const int min = static_cast<int>(minute);

    // An agent running in another zone than the user's (a container, a remote shell) names the zone
    // its clock time is in; a name ICU does not know leaves the user's.
    std::optional<Calendar> named;
    if (const auto zone = groupText(m, zoneGroup)) {
        if (const auto id = Calendar::knownZoneID(*zone)) {
            named.emplace(*id);
        }
    }
    const Calendar &calendar = named ? *named : userCalendar;

    const DateComponents today = calendar.components(now);
    const std::chrono::year_month_day todayDay{std::chrono::year(today.year),
                                               std::chrono::month(static_cast<unsigned>(today.month)),
                                               std::chrono::day(static_cast<unsigned>(today.day))};
    const auto later = [now](std::optional<Date> candidate) { return candidate && *candidate > now; };

    if (const auto weekday = groupText(m, weekdayGroup)) {
        const int wanted = nameIndex(*weekday, {"sun", "mon", "tue", "wed", "thu", "fri", "sat"}, 0);
        const int current =
            static_cast<int>(std::chrono::weekday(std::chrono::sys_days(todayDay)).c_encoding());
        // Today when the time is still ahead, else the same weekday next week.
        const int ahead = (wanted - current + 7) % 7;
        for (const int days : {ahead, ahead + 7}) {
            const auto candidate =
                onDay(calendar, std::chrono::sys_days(todayDay) + std::chrono::days(days), h, min);
            if (later(candidate)) {
                return candidate;
            }
        }
        return std::nullopt;
    }

    if (const auto monthName = groupText(m, monthGroup)) {
        const int month = nameIndex(
            *monthName, {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"},
            1);
        const auto day = groupNumber(m, dayGroup, 99);
        if (month < 1 || !day) {
            return std::nullopt;
        }
        // This year's, or next year's once this year's has passed. A day that neither year has
        // (February 30, or February 29 with no leap year in reach) is no time at all.
        for (const int year : {today.year, today.year + 1}) {
            const auto candidate =
                onDay(calendar,
                      std::chrono::year_month_day{std::chrono::year(year),
                                                  std::chrono::month(static_cast<unsigned>(month)),
                                                  std::chrono::day(static_cast<unsigned>(*day))},
                      h, min);
            if (later(candidate)) {
                return candidate;
            }
        }
        return std::nullopt;
    }

    DateComponents parts = today;
    parts.hour = h;
    parts.minute = min;
    parts.second = 0;
    const auto candidate = calendar.date(parts);
    if (!candidate) {
        return std::nullopt;
    }
    if (*candidate > now) {
        return candidate;
    }
    return calendar.addingDays(1, *candidate);
}

std::optional<Date> clockIn(const icu::UnicodeString &text, Date now, const Calendar &calendar) {
    auto m = matcher(clockPhrasePattern(), text);
    if (!m) {
        return std::nullopt;
    }
    // A phrase that is no time ("at 50 messages") does not hide a later one that is ("resets at 3pm").
    while (findNext(*m)) {
        if (const auto date = clockMatch(*m, now, calendar)) {
            return date;
        }
    }
    return std::nullopt;
}

std::optional<Date> isoIn(const icu::UnicodeString &text) {
    auto m = matcher(isoStampPattern(), text);
    if (!m || !findNext(*m)) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString matched = m->group(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return parseInternetDateTime(utf8(matched), true);
}

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

} // namespace

std::optional<TimeInterval> QuotaResetParser::relativeInterval(std::string_view text) {
    return relativeIn(unicode(text));
}

std::optional<Date> QuotaResetParser::clockTime(std::string_view text, Date now, const Calendar &calendar) {
    return clockIn(unicode(text), now, calendar);
}

std::optional<Date> QuotaResetParser::isoDate(std::string_view text) {
    return isoIn(unicode(text));
}

std::optional<Date> QuotaResetParser::resetDate(std::string_view text, Date now, const Calendar &calendar) {
    const icu::UnicodeString sent = unicode(text);
    icu::UnicodeString lower = sent;
    lower.toLower(icu::Locale::getRoot());
    if (const auto interval = relativeIn(lower)) {
        return now + *interval;
    }
    if (const auto clock = clockIn(lower, now, calendar)) {
        return clock;
    }
    if (const auto iso = isoIn(sent); iso && *iso > now) {
        return iso;
    }
    return std::nullopt;
}

} // namespace pelimor
