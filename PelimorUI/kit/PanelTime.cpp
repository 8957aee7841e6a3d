#include "PelimorUI/kit/PanelTime.h"

#include "PelimorApp/AppModel.h"
#include "PelimorCore/util/DateText.h"

#include <map>
#include <memory>

namespace pelimor {

QString PanelTime::shortTime(const AppModel &model, Date date) {
    // Making an ICU formatter costs more than a whole panel rebuild; keep one per zone.
    static std::map<std::string, std::unique_ptr<DateTextFormatter>> formatters;
    const std::string zone = model.calendar().timeZoneID();
    auto &formatter = formatters[zone];
    if (!formatter) {
        formatter = std::make_unique<DateTextFormatter>(DateTextFormatter::shortTime(timeLocaleID(), zone));
    }
    return QString::fromStdString(formatter->string(date));
}

QString PanelTime::editFormat() {
    const DateTextFormatter formatter = DateTextFormatter::shortTime(timeLocaleID(), "UTC");
    return qtTimeFormat(QString::fromStdString(formatter.pattern()));
}

QString PanelTime::qtTimeFormat(const QString &icuPattern) {
    const auto isPeriod = [](QChar c) { return c == u'a' || c == u'b' || c == u'B'; };
    bool period = false;
    bool quoted = false;
    for (const QChar c : icuPattern) {
        quoted = c == u'\'' ? !quoted : quoted;
        period = period || (!quoted && isPeriod(c));
    }
    // Qt's "h" counts 0–23 unless a day period is shown, while ICU's "h" always counts 1–12.
    const QChar twelve = period ? u'h' : u'H';
    QString format;
    for (qsizetype i = 0; i < icuPattern.size(); ++i) {
        const QChar c = icuPattern[i];
        if (c == u'\'') {
            // A quoted literal is written the same way in both.
            const qsizetype end = icuPattern.indexOf(u'\'', i + 1);
            const qsizetype stop = end < 0 ? icuPattern.size() - 1 : end;
            format += icuPattern.mid(i, stop - i + 1);
            i = stop;
        } else if (isPeriod(c)) {
            // Qt writes one day-period marker; ICU's letters repeat for longer forms.
            while (i + 1 < icuPattern.size() && icuPattern[i + 1] == c) {
                ++i;
            }
            format += QStringLiteral("AP");
        } else if (c == u'h' || c == u'K') {
            format += twelve;
        } else if (c == u'k') {
            format += u'H';
        } else {
            format += c;
        }
    }
    return format;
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
