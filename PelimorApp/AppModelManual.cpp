// Manual mode: awake for a set time, until a clock time, or without limit, whatever the agents do.
// The period itself is `ManualMode`'s; here every change of it is saved and followed by a pass, and
// starting and stopping are logged (moving or extending the end is not).

#include "PelimorApp/AppModel.h"

namespace pelimor {

void AppModel::startManual(TimeInterval seconds) {
    const Date start = now();
    manual_.start(seconds, start);
    appendLog(ActivityLog::manualEntry(true, manual_.until(), false, false, power_, start));
    saveSettings();
    evaluate();
}

void AppModel::stopManual(bool timerEnded) {
    if (!manualOn()) {
        return;
    }
    manual_.stop();
    appendLog(ActivityLog::manualEntry(false, std::nullopt, false, timerEnded, power_, now()));
    saveSettings();
    evaluate();
}

void AppModel::startManualUntilClock() {
    const Date start = now();
    manual_.startUntilClock(start, services_.calendar());
    appendLog(ActivityLog::manualEntry(true, manual_.until(), true, false, power_, start));
    saveSettings();
    evaluate();
}

void AppModel::setManualEnd(Date end) {
    if (!manual_.moveEnd(end, now())) {
        return;
    }
    saveSettings();
    evaluate();
}

void AppModel::setManualEnd(Date clockTime, bool tomorrow) {
    setManualEnd(ManualMode::clockEnd(clockTime, tomorrow, now(), services_.calendar()));
}

void AppModel::extendManual(TimeInterval seconds) {
    if (!manualOn()) {
        startManual(seconds);
        return;
    }
    if (!manual_.extend(seconds)) {
        return;
    }
    saveSettings();
    evaluate();
}

} // namespace pelimor
