#include "PelimorApp/ManualMode.h"

#include "PelimorCore/ManualLimit.h"

#include <algorithm>
#include <cmath>

namespace pelimor {

namespace {

/// An end moved to a clock time lies at least this far ahead: an end in the past would stop the
/// period at the next pass, which no one picking a time means.
constexpr TimeInterval leastClockLead = 60;

} // namespace

bool ManualMode::isPreset(TimeInterval seconds) const {
    if (seconds == ManualLimit::none) {
        return ManualLimit::isUnlimited(until_);
    }
    if (!until_ || !startedAt_ || ManualLimit::isUnlimited(until_) || isClock_) {
        return false;
    }
    // Within a second: a length worked out from two stored dates need not be exact to the fraction.
    return std::abs((*until_ - *startedAt_) - seconds) < 1;
}

void ManualMode::start(TimeInterval seconds, Date now) {
    set(seconds != ManualLimit::none ? now + seconds : ManualLimit::farFuture, now, false);
}

void ManualMode::startUntilClock(Date now, const Calendar &calendar) {
    set(ManualLimit::defaultClockEnd(now, calendar), now, true);
}

bool ManualMode::moveEnd(Date end, Date now) {
    if (!isClock_ || !isOn()) {
        return false;
    }
    set(std::max(end, now + leastClockLead), startedAt_, isClock_);
    return true;
}

bool ManualMode::extend(TimeInterval seconds) {
    if (!isOn() || ManualLimit::isUnlimited(until_)) {
        return false;
    }
    set(*until_ + seconds, startedAt_, isClock_);
    return true;
}

Date ManualMode::clockEnd(Date clockTime, bool tomorrow, Date now, const Calendar &calendar) {
    const DateComponents time = calendar.components(clockTime);
    Date end = ManualLimit::nextOccurrence(time.hour, time.minute, now, calendar);
    if (tomorrow) {
        const DateComponents day = calendar.components(end);
        const DateComponents today = calendar.components(now);
        if (day.year == today.year && day.month == today.month && day.day == today.day) {
            end = calendar.addingDays(1, end).value_or(end);
        }
    }
    return end;
}

void ManualMode::set(std::optional<Date> until, std::optional<Date> startedAt, bool isClock) {
    if (until_ != until) {
        until_ = until;
        emit untilChanged();
    }
    if (startedAt_ != startedAt) {
        startedAt_ = startedAt;
        emit startedAtChanged();
    }
    if (isClock_ != isClock) {
        isClock_ = isClock;
        emit isClockChanged();
    }
}

} // namespace pelimor
