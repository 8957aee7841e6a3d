#pragma once
// Clock times as the panel shows them: the user's short time of day, and whether a date falls on
// today or tomorrow, both in the controller's calendar and against the clock the views show.

#ifndef Q_MOC_RUN
#include "PelimorCore/util/Date.h"
#endif

#include <QString>

namespace pelimor {

class AppModel;

struct PanelTime {
    PanelTime() = delete;

    /// The time of day of `date` in the user's short format ("09:15", "9:15 AM"), no date.
    static QString shortTime(const AppModel &model, Date date);
    /// The display format of a time field that writes times as `shortTime` does.
    static QString editFormat();
    /// An ICU time pattern ("h:mm a", "HH:mm", "a h:mm") as a Qt time format ("h:mm AP", "HH:mm").
    static QString qtTimeFormat(const QString &icuPattern);
    /// `date` lies on the calendar day after `now`'s.
    static bool isTomorrow(const AppModel &model, Date date, Date now);
    /// `a` and `b` lie on the same calendar day.
    static bool sameDay(const AppModel &model, Date a, Date b);
};

} // namespace pelimor
