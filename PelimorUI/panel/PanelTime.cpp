/*
 * Answers the panel's small time questions in the model calendar's time zone: a date as a short
 * clock time, whether two dates share a calendar day, and whether a date falls on the day after
 * another.
 */
#include "PelimorUI/panel/PanelTime.h"

#include "PelimorCore/util/DateText.h"
#include "PelimorUI/AppModel.h"

#include <map>
#include <memory>

namespace pelimor {

QString PanelTime::shortTime(const AppModel &model, Date date) {
    // Making an ICU formatter costs more than a whole panel rebuild; keep one per zone.
    static std::map<std::string, std::unique_ptr<DateTextFormatter>> formatters;
    const std::string zone = model.calendar().timeZoneID();
    // operator[] inserts an empty pointer the first time a zone is seen, so later calls with that
    // zone reuse the formatter built below.
    auto &formatter = formatters[zone];
    if (!formatter) {
        formatter =
            std::make_unique<DateTextFormatter>(DateTextFormatter::shortTime(currentLocaleID(), zone));
    }
    return QString::fromStdString(formatter->string(date));
}

bool PanelTime::sameDay(const AppModel &model, Date a, Date b) {
    const Calendar calendar = model.calendar();
    const DateComponents x = calendar.components(a);
    const DateComponents y = calendar.components(b);
    return x.year == y.year && x.month == y.month && x.day == y.day;
}

bool PanelTime::isTomorrow(const AppModel &model, Date date, Date now) {
    const std::optional<Date> tomorrow = model.calendar().addingDays(1, now);
    return tomorrow && sameDay(model, date, *tomorrow);
}

} // namespace pelimor
