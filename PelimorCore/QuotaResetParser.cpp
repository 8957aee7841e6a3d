#include "PelimorCore/QuotaResetParser.h"

namespace pelimor {

std::optional<TimeInterval> QuotaResetParser::relativeInterval(std::string_view) {
    return std::nullopt;
}

std::optional<Date> QuotaResetParser::clockTime(std::string_view, Date, const Calendar &) {
    return std::nullopt;
}

std::optional<Date> QuotaResetParser::isoDate(std::string_view) {
    return std::nullopt;
}

std::optional<Date> QuotaResetParser::resetDate(std::string_view, Date, const Calendar &) {
    return std::nullopt;
}

} // namespace pelimor
