#include "PelimorCore/QuotaResetParser.h"

#include "PelimorCore/util/Text.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace pelimor {
namespace {

// ICU's \s is Unicode white space, so the no-break spaces that some agents put between a number and
// its unit ("3 PM" with U+202F) match as well; \b is ICU's simple word boundary.
constexpr const char *relativePhrase =
    R"(\bin\s+(\d+\s*(h|hr|hrs|hour|hours|m|min|mins|minute|minutes)\b\s*)+)";
constexpr const char *relativeTerm = R"((\d+)\s*(h|hr|hrs|hour|hours|m|min|mins|minute|minutes)\b)";
constexpr const char *clockPhrase =
    R"((?:reset|resets|until|at)\s+(?:at\s+)?(\d{1,2})(?::(\d{2}))?\s*(am|pm)?\b)";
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

std::optional<Date> clockIn(const icu::UnicodeString &text, Date now, const Calendar &calendar) {
    auto m = matcher(clockPhrasePattern(), text);
    if (!m || !findNext(*m)) {
        return std::nullopt;
    }
    auto hour = groupNumber(*m, 1, 99);
    if (!hour) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    const bool hasMinutes = m->start(2, status) >= 0 && U_SUCCESS(status);
    std::uint64_t minute = 0;
    if (hasMinutes) {
        const auto parsed = groupNumber(*m, 2, 99);
        if (!parsed) {
            return std::nullopt;
        }
        minute = *parsed;
    }
    if (const auto halfDay = groupText(*m, 3)) {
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
    DateComponents parts = calendar.components(now);
    parts.hour = static_cast<int>(*hour);
    parts.minute = static_cast<int>(minute);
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
