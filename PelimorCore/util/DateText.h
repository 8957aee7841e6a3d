#pragma once
// Dates as text for people, backed by ICU. The locale and the time zone are given when the formatter
// is made, so that tests can pin both; `currentLocaleID()` and `Calendar::current()` give the user's.

#include "PelimorCore/util/Date.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class DateFormat;
U_NAMESPACE_END

namespace pelimor {

class DateTextFormatter {
public:
    /// A fixed ICU pattern ("yyyy-MM-dd HH:mm:ss") in the Gregorian calendar with ASCII digits, whatever
    /// the user's locale: text meant to be read back or compared keeps one shape everywhere.
    static DateTextFormatter fixedPattern(std::string_view pattern, const std::string &timeZoneID);
    /// The locale's short time of day, no date ("09:15", "9:15 AM").
    static DateTextFormatter shortTime(const std::string &localeID, const std::string &timeZoneID);
    /// A formatter that `make` builds on its first use. ICU's locale, calendar and zone data take a few
    /// megabytes of memory once touched, and a run that never writes such a time need not load them.
    static DateTextFormatter deferred(std::function<DateTextFormatter()> make);

    DateTextFormatter(DateTextFormatter &&) noexcept;
    DateTextFormatter &operator=(DateTextFormatter &&) noexcept;
    ~DateTextFormatter();

    std::string string(Date date) const;
    /// The ICU pattern the formatter writes with ("HH:mm", "h:mm a").
    std::string pattern() const;

private:
    explicit DateTextFormatter(std::unique_ptr<icu::DateFormat> format);
    /// The format, made by `make_` first if it is still to come; called with `lock_` held.
    icu::DateFormat &format() const;

    mutable std::unique_ptr<icu::DateFormat> format_;
    mutable std::function<DateTextFormatter()> make_;
    // ICU formatters are not documented as safe for concurrent use, even through const members.
    std::unique_ptr<std::mutex> lock_;
};

/// The ICU name of the user's locale ("de_DE"); ICU reads it from the environment.
std::string currentLocaleID();

/// The ICU name of the locale times of day follow, the one the C library takes for them: the first
/// set of LC_ALL, LC_TIME and LANG. "C" and "POSIX", and none set, which is the C locale too, write
/// 24-hour times, so they give a locale that does ("en_150").
std::string timeLocaleID();
/// The same from given values of LC_ALL, LC_TIME and LANG (empty for unset).
std::string timeLocaleID(std::string_view lcAll, std::string_view lcTime, std::string_view lang);

} // namespace pelimor
