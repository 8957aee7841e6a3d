#pragma once
// Gregorian calendar arithmetic in one time zone, backed by ICU. The zone is injected so that tests
// can pin it; production code uses `Calendar::current()`.
//
// Wall-clock rules: a wall time that a daylight-saving jump skips resolves to the next time that
// exists (02:30 on a spring-forward night in Berlin gives 03:00), and a wall time that happens twice
// resolves to its first occurrence.

#include "PelimorCore/util/Date.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Calendar;
U_NAMESPACE_END

namespace pelimor {

struct DateComponents {
    int year = 0;
    int month = 0; // 1...12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const DateComponents &) const = default;
};

class Calendar {
public:
    /// A Gregorian calendar in the zone with this identifier ("Europe/Berlin", "UTC", "GMT+05:30").
    /// An identifier ICU does not know gives UTC.
    explicit Calendar(const std::string &timeZoneID);
    /// The user's time zone.
    static Calendar current();
    /// The identifier of a zone ICU knows, spelt as ICU spells it, for a name in any letter case
    /// ("europe/berlin" gives "Europe/Berlin"); none for a name ICU does not know.
    static std::optional<std::string> knownZoneID(std::string_view name);

    Calendar(const Calendar &other);
    Calendar &operator=(const Calendar &other);
    ~Calendar();

    std::string timeZoneID() const;

    /// Year, month, day, hour, minute and second of `date` in this zone (fractions cut off).
    DateComponents components(Date date) const;
    /// The date of these wall-clock components; none when they are out of range.
    std::optional<Date> date(const DateComponents &components) const;
    /// `date` moved by whole days keeping its wall-clock time (where that time exists on the new day).
    std::optional<Date> addingDays(int days, Date date) const;
    /// The first date strictly after `after` whose minute and second match (any hour), searching forward.
    std::optional<Date> nextDate(Date after, int minute, int second) const;
    /// Offset of this zone from UTC at `date`, in seconds.
    int utcOffset(Date date) const;

private:
    std::unique_ptr<icu::Calendar> calendar_;
};

} // namespace pelimor
