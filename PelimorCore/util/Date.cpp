#include "PelimorCore/util/Date.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace pelimor {

std::string iso8601(Date date) {
    const auto whole = static_cast<std::time_t>(std::floor(date.secondsSince1970));
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

} // namespace pelimor
