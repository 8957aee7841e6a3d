/*
 * Formats the Activity tab's time labels with ICU. The constructor builds a
 * day-and-abbreviated-month formatter in the calendar's zone, and `when` chooses between the time
 * alone, "Yesterday " plus the time, or day, month and time by comparing calendar days. `shared`
 * caches one instance per zone and locale pair for the life of the process.
 */
#include "PelimorUI/window/ActivityTimeText.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <map>
#include <utility>

namespace pelimor {

namespace {

bool sameDay(const DateComponents &a, const DateComponents &b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

} // namespace

ActivityTimeText::ActivityTimeText(const Calendar &calendar, const std::string &localeID)
    : calendar_(calendar), time_(DateTextFormatter::shortTime(localeID, calendar.timeZoneID())) {
    const icu::Locale locale(localeID.c_str());
    UErrorCode status = U_ZERO_ERROR;
    // The locale's own arrangement of a day and an abbreviated month ("4 Mar", "Mar 4").
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    // The fixed pattern stands in when the generator cannot be made or gives nothing.
    icu::UnicodeString pattern(u"d MMM");
    if (U_SUCCESS(status)) {
        const icu::UnicodeString best = generator->getBestPattern(icu::UnicodeString(u"dMMM"), status);
        if (U_SUCCESS(status) && !best.isEmpty()) {
            pattern = best;
        }
    }
    // ICU calls return at once when handed a failed status, so it is reset before the next call.
    status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        // Should the locale's pattern fail, the root locale with the fixed pattern is used.
        format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"d MMM"), icu::Locale::getRoot(),
                                                         status);
    }
    // `adoptTimeZone` takes ownership of the zone it is given.
    format->adoptTimeZone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar_.timeZoneID())));
    dayMonth_ = std::move(format);
}

ActivityTimeText::~ActivityTimeText() = default;

const ActivityTimeText &ActivityTimeText::shared(const Calendar &calendar, const std::string &localeID) {
    // A zone or locale changes seldom in a run; each one seen gets its own formatters.
    static std::map<std::pair<std::string, std::string>, std::unique_ptr<ActivityTimeText>> made;
    // `operator[]` inserts an empty slot for a pair not seen yet, which the check below fills; the
    // returned reference stays valid because map nodes never move.
    auto &slot = made[{calendar.timeZoneID(), localeID}];
    if (!slot) {
        slot = std::make_unique<ActivityTimeText>(calendar, localeID);
    }
    return *slot;
}

QString ActivityTimeText::when(Date date, Date now) const {
    const QString time = QString::fromStdString(time_.string(date));
    const DateComponents day = calendar_.components(date);
    // Days compare by year, month and day in the calendar, not by 24-hour spans, so 23:50 and
    // 00:10 the next day are different days.
    if (sameDay(day, calendar_.components(now))) {
        return time;
    }
    if (const std::optional<Date> yesterday = calendar_.addingDays(-1, now);
        yesterday && sameDay(day, calendar_.components(*yesterday))) {
        return QStringLiteral("Yesterday ") + time;
    }
    icu::UnicodeString text;
    // ICU takes milliseconds since 1970, hence the factor of 1000.
    dayMonth_->format(date.secondsSince1970 * 1000.0, text);
    std::string utf8;
    text.toUTF8String(utf8);
    return QString::fromStdString(utf8) + QLatin1Char(' ') + time;
}

} // namespace pelimor
