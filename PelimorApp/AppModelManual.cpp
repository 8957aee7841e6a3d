// Manual mode: awake for a set time, until a clock time, or without limit, whatever the agents do.
// Every change is saved and followed by a pass; starting and stopping are logged, moving or
// extending the end is not.

#include "PelimorApp/AppModel.h"

#include "PelimorCore/ManualLimit.h"

#include <algorithm>

namespace pelimor {

void AppModel::startManual(TimeInterval seconds) {
    const Date start = now();
    const Date end = seconds != ManualLimit::none ? start + seconds : ManualLimit::farFuture;
    setManualUntil(end);
    setManualStartedAt(start);
    setManualIsClock(false);
    appendLog(ActivityLog::manualEntry(true, manualUntil_, false, false, power_, start));
    saveSettings();
    evaluate();
}

void AppModel::stopManual(bool timerEnded) {
    if (!manualOn()) {
        return;
    }
    setManualUntil(std::nullopt);
    setManualStartedAt(std::nullopt);
    setManualIsClock(false);
    appendLog(ActivityLog::manualEntry(false, std::nullopt, false, timerEnded, power_, now()));
    saveSettings();
    evaluate();
}

void AppModel::startManualUntilClock() {
    const Date start = now();
    const Date end = ManualLimit::defaultClockEnd(start, services_.calendar());
    setManualUntil(end);
    setManualStartedAt(start);
    setManualIsClock(true);
    appendLog(ActivityLog::manualEntry(true, manualUntil_, true, false, power_, start));
    saveSettings();
    evaluate();
}

void AppModel::setManualEnd(Date end) {
    if (!manualIsClock_ || !manualOn()) {
        return;
    }
    // An end in the past would end the period at the next pass, which no one picking a time means.
    setManualUntil(std::max(end, now() + 60));
    saveSettings();
    evaluate();
}

void AppModel::setManualEnd(Date clockTime, bool tomorrow) {
    const Calendar calendar = services_.calendar();
    const Date current = now();
    const DateComponents time = calendar.components(clockTime);
    Date end = ManualLimit::nextOccurrence(time.hour, time.minute, current, calendar);
    if (tomorrow) {
        const DateComponents day = calendar.components(end);
        const DateComponents today = calendar.components(current);
        if (day.year == today.year && day.month == today.month && day.day == today.day) {
            end = calendar.addingDays(1, end).value_or(end);
        }
    }
    setManualEnd(end);
}

void AppModel::extendManual(TimeInterval seconds) {
    if (!manualOn()) {
        startManual(seconds);
        return;
    }
    if (ManualLimit::isUnlimited(manualUntil_)) {
        return;
    }
    setManualUntil(*manualUntil_ + seconds);
    saveSettings();
    evaluate();
}

} // namespace pelimor
