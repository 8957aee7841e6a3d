/*
 * Computes Manual-mode end times from a calendar and tells the far-future sentinel apart from real
 * end dates.
 */
#include "PelimorCore/ManualLimit.h"

namespace pelimor {

bool ManualLimit::isUnlimited(std::optional<Date> date) {
    // Any date past farFuture minus one second counts, so farFuture and values just below it all
    // read as unlimited.
    return date && date->secondsSince1970 > farFuture.secondsSince1970 - 1;
}

Date ManualLimit::nextOccurrence(int hour, int minute, Date after, const Calendar &calendar) {
    DateComponents parts = calendar.components(after);
    parts.hour = hour;
    parts.minute = minute;
    parts.second = 0;
    // A clock time that the calendar cannot form falls back to `after`, which is not later than
    // itself and so moves a day.
    const Date candidate = calendar.date(parts).value_or(after);
    if (candidate > after) {
        return candidate;
    }
    return calendar.addingDays(1, candidate).value_or(candidate);
}

Date ManualLimit::defaultClockEnd(Date after, const Calendar &calendar) {
    const Date fullHour = calendar.nextDate(after, 0, 0).value_or(after + 3600);
    if (fullHour - after < 1800) {
        return fullHour + 3600;
    }
    return fullHour;
}

} // namespace pelimor
