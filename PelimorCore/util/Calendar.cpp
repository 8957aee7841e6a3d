/*
 * Wraps an ICU Gregorian calendar fixed to one time zone and converts between seconds since 1970
 * and local civil fields. Every query clones the stored calendar before setting it, so const
 * methods leave it untouched and copies own separate clones. date() inverts components(), and
 * addingDays and nextDate are built on the two. An unrecognised zone identifier falls back to GMT.
 */
#include "PelimorCore/util/Calendar.h"

#include "PelimorCore/util/Text.h"

#include <cmath>
#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unordered_map>

namespace pelimor {
namespace {

constexpr double msPerSecond = 1000.0;

std::unique_ptr<icu::Calendar> makeCalendar(icu::TimeZone *zone) {
    UErrorCode status = U_ZERO_ERROR;
    // The Gregorian calendar is fixed whatever the user's locale: all arithmetic here is civil time.
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, icu::Locale::getRoot(), status);
    if (U_FAILURE(status)) {
        calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(),
                                                            icu::Locale::getRoot(), status);
    }
    // A wall time that occurs twice when clocks go back resolves to its first occurrence. One
    // skipped when clocks go forward resolves to the first valid time after the gap.
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    return calendar;
}

} // namespace

Calendar::Calendar(const std::string &timeZoneID) {
    icu::TimeZone *zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneID));
    // For an unrecognised identifier, createTimeZone returns a copy of the Unknown zone rather
    // than null, which is why the result is compared against it.
    if (*zone == icu::TimeZone::getUnknown()) {
        delete zone;
        zone = icu::TimeZone::getGMT()->clone();
    }
    calendar_ = makeCalendar(zone);
}

Calendar Calendar::current() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    std::string utf8;
    id.toUTF8String(utf8);
    return Calendar(utf8);
}

std::optional<std::string> Calendar::knownZoneID(std::string_view name) {
    // ICU looks identifiers up by exact spelling, while the texts that name a zone may have been
    // lower-cased on the way; one table from the lower-case spelling serves every lookup.
    static const std::unordered_map<std::string, std::string> byLowerCase = [] {
        std::unordered_map<std::string, std::string> table;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::StringEnumeration> ids(icu::TimeZone::createEnumeration(status));
        if (U_FAILURE(status) || !ids) {
            return table;
        }
        while (const char *id = ids->next(nullptr, status)) {
            if (U_FAILURE(status)) {
                break;
            }
            // When two identifiers differ only by case, emplace keeps the first one listed.
            table.emplace(asciiLowercased(id), id);
        }
        return table;
    }();
    const auto found = byLowerCase.find(asciiLowercased(name));
    if (found == byLowerCase.end()) {
        return std::nullopt;
    }
    return found->second;
}

Calendar::Calendar(const Calendar &other) : calendar_(other.calendar_->clone()) {}

Calendar &Calendar::operator=(const Calendar &other) {
    if (this != &other) {
        calendar_.reset(other.calendar_->clone());
    }
    return *this;
}

Calendar::~Calendar() = default;

std::string Calendar::timeZoneID() const {
    icu::UnicodeString id;
    calendar_->getTimeZone().getID(id);
    std::string utf8;
    id.toUTF8String(utf8);
    return utf8;
}

DateComponents Calendar::components(Date date) const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> c(calendar_->clone());
    // Fractions of a second are floored, so -0.5 falls in the second before the epoch rather than
    // in second 0.
    c->setTime(std::floor(date.secondsSince1970) * msPerSecond, status);
    DateComponents parts;
    // The extended year runs through 0 into negatives without an era switch; ICU months start at
    // 0, hence the +1.
    parts.year = c->get(UCAL_EXTENDED_YEAR, status);
    parts.month = c->get(UCAL_MONTH, status) + 1;
    parts.day = c->get(UCAL_DATE, status);
    parts.hour = c->get(UCAL_HOUR_OF_DAY, status);
    parts.minute = c->get(UCAL_MINUTE, status);
    parts.second = c->get(UCAL_SECOND, status);
    return parts;
}

std::optional<Date> Calendar::date(const DateComponents &parts) const {
    // Days are checked only against 31 here; a date such as 31 February is left to ICU's field
    // resolution.
    if (parts.month < 1 || parts.month > 12 || parts.day < 1 || parts.day > 31 || parts.hour < 0 ||
        parts.hour > 23 || parts.minute < 0 || parts.minute > 59 || parts.second < 0 || parts.second > 59) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> c(calendar_->clone());
    c->clear();
    c->set(UCAL_EXTENDED_YEAR, parts.year);
    c->set(UCAL_MONTH, parts.month - 1);
    c->set(UCAL_DATE, parts.day);
    c->set(UCAL_HOUR_OF_DAY, parts.hour);
    c->set(UCAL_MINUTE, parts.minute);
    c->set(UCAL_SECOND, parts.second);
    c->set(UCAL_MILLISECOND, 0);
    const UDate ms = c->getTime(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return Date{ms / msPerSecond};
}

std::optional<Date> Calendar::addingDays(int days, Date date) const {
    // The sub-second part is set aside and added back at the end, because components() and date()
    // work in whole seconds.
    const double fraction = date.secondsSince1970 - std::floor(date.secondsSince1970);
    DateComponents parts = components(date);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> c(calendar_->clone());
    c->clear();
    // Days are added from local midnight, and the original hour, minute and second are put back by
    // date(). So 09:30 plus one day is 09:30 the next day, even across a 23- or 25-hour day.
    c->set(parts.year, parts.month - 1, parts.day, 0, 0, 0);
    c->add(UCAL_DATE, days, status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    parts.year = c->get(UCAL_EXTENDED_YEAR, status);
    parts.month = c->get(UCAL_MONTH, status) + 1;
    parts.day = c->get(UCAL_DATE, status);
    auto moved = this->date(parts);
    if (!moved) {
        return std::nullopt;
    }
    return *moved + fraction;
}

std::optional<Date> Calendar::nextDate(Date after, int minute, int second) const {
    if (minute < 0 || minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    // Every zone's offset is a whole number of minutes, so stepping through UTC minutes and checking the
    // local wall clock finds the match; at most an hour (plus a zone jump) is searched.
    double candidate = std::floor(after.secondsSince1970 / 60.0) * 60.0;
    // The search is capped at 26 hours of one-minute steps; with no match by then, the result is
    // none.
    for (int step = 0; step < 60 * 26; ++step, candidate += 60) {
        const double t = candidate + second;
        if (t <= after.secondsSince1970) {
            continue;
        }
        const DateComponents parts = components(Date{t});
        if (parts.minute == minute && parts.second == second) {
            return Date{t};
        }
    }
    return std::nullopt;
}

int Calendar::utcOffset(Date date) const {
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0;
    int32_t dst = 0;
    // Passing `false` reads the time as UTC. raw is the zone's standard offset and dst the
    // daylight-saving addition at that instant, both in milliseconds, so 3600000 + 3600000 gives
    // 7200 seconds.
    calendar_->getTimeZone().getOffset(date.secondsSince1970 * msPerSecond, false, raw, dst, status);
    return (raw + dst) / 1000;
}

} // namespace pelimor
