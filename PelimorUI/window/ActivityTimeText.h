#pragma once
// The Activity tab's time labels: the time of day alone for today, "Yesterday " and the time for
// yesterday, else the day and the abbreviated month in the locale's order, a space and the time.
// The formatters are made once per tab, not per row.

#include "PelimorCore/util/Calendar.h"
#include "PelimorCore/util/DateText.h"

#include <QString>
#include <memory>
#include <string>

U_NAMESPACE_BEGIN
class DateFormat;
U_NAMESPACE_END

namespace pelimor {

class ActivityTimeText {
public:
    /// In `calendar`'s zone, with the locale `localeID`'s formats.
    ActivityTimeText(const Calendar &calendar, const std::string &localeID);
    ~ActivityTimeText();
    ActivityTimeText(const ActivityTimeText &) = delete;
    ActivityTimeText &operator=(const ActivityTimeText &) = delete;

    /// The formatters for a zone and a locale, made on first use and kept for the process: making
    /// them costs milliseconds, and each opening of the tab would pay it again. Main thread only.
    static const ActivityTimeText &shared(const Calendar &calendar, const std::string &localeID);

    /// The label of `date` as seen at `now`.
    QString when(Date date, Date now) const;

private:
    Calendar calendar_;
    DateTextFormatter time_;
    std::unique_ptr<icu::DateFormat> dayMonth_;
};

} // namespace pelimor
