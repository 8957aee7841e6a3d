// Arbitrary usage-limit texts, valid UTF-8 or not, must never crash the parser or run away.
#include "PelimorCore/QuotaResetParser.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const pelimor::Calendar calendar("Europe/Berlin");
    const pelimor::Date now = pelimor::Date::fromSince1970(1'765'704'127);
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const auto reset = pelimor::QuotaResetParser::resetDate(text, now, calendar);
    if (reset && !(*reset > now)) {
        __builtin_trap(); // every rule gives a time after now
    }
    (void)pelimor::QuotaResetParser::relativeInterval(text);
    (void)pelimor::QuotaResetParser::clockTime(text, now, calendar);
    (void)pelimor::QuotaResetParser::isoDate(text);
    return 0;
}
