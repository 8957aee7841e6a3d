#include "PelimorCore/util/DateText.h"

#include <cstdlib>

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace pelimor {
namespace {

// An identifier ICU does not know gives UTC, as in `Calendar`.
icu::TimeZone *makeZone(const std::string &timeZoneID) {
    icu::TimeZone *zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneID));
    if (*zone == icu::TimeZone::getUnknown()) {
        delete zone;
        zone = icu::TimeZone::getGMT()->clone();
    }
    return zone;
}

} // namespace

DateTextFormatter::DateTextFormatter(std::unique_ptr<icu::DateFormat> format)
    : format_(std::move(format)), lock_(std::make_unique<std::mutex>()) {}

DateTextFormatter::DateTextFormatter(DateTextFormatter &&) noexcept = default;
DateTextFormatter &DateTextFormatter::operator=(DateTextFormatter &&) noexcept = default;
DateTextFormatter::~DateTextFormatter() = default;

DateTextFormatter DateTextFormatter::fixedPattern(std::string_view pattern, const std::string &timeZoneID) {
    // en_US_POSIX is ICU's locale for machine-stable text: Gregorian calendar and Latin digits.
    const icu::Locale posix("en_US_POSIX");
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        posix, status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"yyyy-MM-dd HH:mm:ss"), posix,
                                                         status);
    }
    icu::TimeZone *zone = makeZone(timeZoneID);
    status = U_ZERO_ERROR;
    auto *calendar = new icu::GregorianCalendar(zone, posix, status);
    format->adoptCalendar(calendar);
    return DateTextFormatter(std::move(format));
}

DateTextFormatter DateTextFormatter::shortTime(const std::string &localeID, const std::string &timeZoneID) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu::Locale(localeID.c_str())));
    if (!format) {
        format.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu::Locale::getRoot()));
    }
    format->adoptTimeZone(makeZone(timeZoneID));
    return DateTextFormatter(std::move(format));
}

DateTextFormatter DateTextFormatter::deferred(std::function<DateTextFormatter()> make) {
    DateTextFormatter formatter(nullptr);
    formatter.make_ = std::move(make);
    return formatter;
}

icu::DateFormat &DateTextFormatter::format() const {
    if (!format_) {
        format_ = std::move(make_().format_);
        make_ = nullptr;
    }
    return *format_;
}

std::string DateTextFormatter::string(Date date) const {
    icu::UnicodeString text;
    {
        std::lock_guard guard(*lock_);
        format().format(date.secondsSince1970 * 1000.0, text);
    }
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

std::string DateTextFormatter::pattern() const {
    icu::UnicodeString text;
    {
        std::lock_guard guard(*lock_);
        if (const auto *simple = dynamic_cast<const icu::SimpleDateFormat *>(&format())) {
            simple->toPattern(text);
        }
    }
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

std::string currentLocaleID() {
    return icu::Locale::getDefault().getName();
}

std::string timeLocaleID(std::string_view lcAll, std::string_view lcTime, std::string_view lang) {
    std::string_view chosen = !lcAll.empty() ? lcAll : !lcTime.empty() ? lcTime : lang;
    // "de_DE.UTF-8@euro": the codeset and the modifier say nothing about how a time is written.
    chosen = chosen.substr(0, chosen.find_first_of(".@"));
    // The C locale writes a time on the 24-hour clock, as Qt's time field does under it. ICU's root
    // locale would too, but it has no month names ("M12 16"): English of Europe has both. With none
    // of the three set the C library takes the C locale too, where ICU would take American English
    // and its 12-hour clock.
    if (chosen == "C" || chosen == "POSIX" || chosen.empty()) {
        return "en_150";
    }
    return icu::Locale(std::string(chosen).c_str()).getName();
}

std::string timeLocaleID() {
    const auto value = [](const char *name) {
        const char *text = std::getenv(name);
        return std::string_view(text != nullptr ? text : "");
    };
    return timeLocaleID(value("LC_ALL"), value("LC_TIME"), value("LANG"));
}

} // namespace pelimor
