#pragma once
// Reads when a usage limit resets out of the notice an agent shows people: "in 2h 30m", "resets
// 3pm", "until 14:30", "resets Monday at 9:00", "resets Jun 5 at 9am (Europe/Berlin)", or an ISO-8601
// time stamp. The time and the user's calendar are always passed in.

#include "PelimorCore/util/Calendar.h"
#include "PelimorCore/util/Date.h"

#include <optional>
#include <string_view>

namespace pelimor {

class QuotaResetParser {
public:
    QuotaResetParser() = delete;

    /// "in 2h 30m", "in 2h30m" and the like, in seconds; none for no phrase or a total of zero.
    /// Expects lower-case text.
    static std::optional<TimeInterval> relativeInterval(std::string_view text);
    /// The first phrase such as "resets 3pm" or "until 14:30" that is a valid time: the next such
    /// wall-clock time strictly after `now`, on the weekday or month and day written before it when
    /// there is one. The time is read in the zone named in parentheses after it when `Calendar` knows
    /// that zone, else in `calendar` (the user's). Expects lower-case text.
    static std::optional<Date> clockTime(std::string_view text, Date now, const Calendar &calendar);
    /// The first ISO-8601 internet date-time in the text, as sent.
    static std::optional<Date> isoDate(std::string_view text);
    /// The three rules in order (relative, clock, an ISO date later than `now`), on the text as sent.
    static std::optional<Date> resetDate(std::string_view text, Date now, const Calendar &calendar);
};

} // namespace pelimor
