#pragma once
// Reads when a usage limit resets out of the notice an agent shows people: "in 2h 30m", "resets
// 3pm", "until 14:30", or an ISO-8601 time stamp. The time and the calendar are always passed in.

#include "PelimorCore/util/Calendar.h"
#include "PelimorCore/util/Date.h"

#include <optional>
#include <string_view>

namespace pelimor {

class QuotaResetParser {
public:
    QuotaResetParser() = delete;

    /// "in 2h 30m" and the like, in seconds; none for no phrase or a total of zero. Expects
    /// lower-case text.
    static std::optional<TimeInterval> relativeInterval(std::string_view text);
    /// "resets 3pm", "until 14:30": the next such wall-clock time strictly after `now`. Expects
    /// lower-case text.
    static std::optional<Date> clockTime(std::string_view text, Date now, const Calendar &calendar);
    /// The first ISO-8601 internet date-time in the text, as sent.
    static std::optional<Date> isoDate(std::string_view text);
    /// The three rules in order (relative, clock, an ISO date later than `now`), on the text as sent.
    static std::optional<Date> resetDate(std::string_view text, Date now, const Calendar &calendar);
};

} // namespace pelimor
