#pragma once
// Time helpers of Manual mode and the usage-limit wake.

#include "PelimorCore/util/Calendar.h"
#include "PelimorCore/util/Date.h"

#include <optional>

namespace pelimor {

struct ManualLimit {
    /// A Manual-mode duration of 0 means no time limit.
    static constexpr TimeInterval none = 0;
    /// A Manual-mode end at this date means no time limit.
    static constexpr Date farFuture = Date::distantFuture();

    /// True when the date is present and lies within a second of the far future.
    static bool isUnlimited(std::optional<Date> date);

    /// The next time the clock shows hour:minute:00 strictly after `after`; the same second goes to
    /// the next day.
    static Date nextOccurrence(int hour, int minute, Date after, const Calendar &calendar);

    /// The next full hour, or the one after when the next is less than 30 minutes away
    /// (14:10 → 15:00, 14:40 → 16:00).
    static Date defaultClockEnd(Date after, const Calendar &calendar);
};

struct QuotaReset {
    /// The wake is scheduled this long before a known reset.
    static constexpr TimeInterval wakeEarly = 120;
    /// With holdForQuotaReset, the machine is held awake until this long after the reset.
    static constexpr TimeInterval holdAfter = 600;
};

} // namespace pelimor
