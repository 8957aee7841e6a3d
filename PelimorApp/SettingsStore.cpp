/*
 * Converts stored QVariant values into the types callers ask for, whether the backend holds them
 * as bools, numbers, strings, lists, maps or date-times. Each typed getter reads the raw value
 * through `value(key)` and turns a missing key into false, zero or none. It then hands the value
 * to a static converter, and these converters share `leadingNumber` to read numbers from text. The
 * setters turn std::string and string vectors into Qt strings before `setValue`.
 */
#include "PelimorApp/SettingsStore.h"

#include <QDateTime>
#include <QStringList>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace pelimor {

namespace {

// Char meta types count as integers, so a char-typed value converts by its number, not as text.
bool isIntegerType(int type) {
    switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isFloatingType(int type) {
    return type == QMetaType::Double || type == QMetaType::Float;
}

// NaN becomes 0, and values at or beyond the bounds saturate to long long's max or min. Otherwise
// the value is truncated: 1e19 gives max, and -3.7 gives -3.
long long clampToInteger(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 9.2233720368547758e18) {
        return std::numeric_limits<long long>::max();
    }
    if (value <= -9.2233720368547758e18) {
        return std::numeric_limits<long long>::min();
    }
    return static_cast<long long>(value); // toward zero
}

std::string utf8(const QVariant &value) {
    return value.toString().toStdString();
}

/// The longest beginning of `text` (after blanks) that reads as a decimal number: sign, digits,
/// fraction, exponent. No "inf" or "nan": a preference never means those.
std::optional<double> leadingNumber(const std::string &text, bool allowFraction,
                                    std::size_t *used = nullptr) {
    // Traced on " -12.5e3x": the blanks are skipped, then the sign, digits "12", fraction "5" and
    // exponent "e3" are read, so `used` stops before 'x' and the result is -12500. With
    // `allowFraction` false, "3.9" reads 3.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        ++i;
        ++digits;
    }
    if (allowFraction && i < text.size() && text[i] == '.') {
        std::size_t j = i + 1;
        std::size_t fraction = 0;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
            ++j;
            ++fraction;
        }
        // The fraction counts only with a digit on some side of the point: ".5" reads 0.5, "5."
        // reads 5, and "." alone gives none.
        if (digits + fraction > 0) {
            i = j;
            digits += fraction;
        }
    }
    if (digits == 0) {
        return std::nullopt;
    }
    if (allowFraction && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            ++j;
        }
        std::size_t exponent = 0;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
            ++j;
            ++exponent;
        }
        // An exponent without digits is ignored: "5e" reads 5 and `used` stops before 'e'.
        if (exponent > 0) {
            i = j;
        }
    }
    if (used) {
        *used = i;
    }
    // `used` counts from the start of `text`, including the leading blanks.
    return std::strtod(text.substr(start, i - start).c_str(), nullptr);
}

} // namespace

bool SettingsStore::isNumber(const QVariant &value) {
    const int type = value.typeId();
    return type == QMetaType::Bool || isIntegerType(type) || isFloatingType(type);
}

// Numbers are true when non-zero. For strings, blanks, one sign and leading zeros are skipped,
// then the next character decides. "yes", "T" and "0010" are true; "000", "-0", "0.5" and "no" are
// false. Any other type is false.
bool SettingsStore::toBool(const QVariant &value) {
    const int type = value.typeId();
    if (type == QMetaType::Bool) {
        return value.toBool();
    }
    if (isIntegerType(type) || isFloatingType(type)) {
        return value.toDouble() != 0;
    }
    if (type != QMetaType::QString) {
        return false;
    }
    const std::string text = utf8(value);
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    while (i < text.size() && text[i] == '0') {
        ++i;
    }
    if (i == text.size()) {
        return false;
    }
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Strings are read without a fraction, so "42.9" gives 42 and "abc" gives 0. Floating values are
// truncated and clamped.
long long SettingsStore::toInteger(const QVariant &value) {
    const int type = value.typeId();
    if (type == QMetaType::Bool) {
        return value.toBool() ? 1 : 0;
    }
    if (isIntegerType(type)) {
        return value.toLongLong();
    }
    if (isFloatingType(type)) {
        return clampToInteger(value.toDouble());
    }
    if (type == QMetaType::QString) {
        const auto number = leadingNumber(utf8(value), false);
        return number ? clampToInteger(*number) : 0;
    }
    return 0;
}

double SettingsStore::toNumber(const QVariant &value) {
    const int type = value.typeId();
    if (type == QMetaType::Bool) {
        return value.toBool() ? 1 : 0;
    }
    if (isIntegerType(type) || isFloatingType(type)) {
        return value.toDouble();
    }
    // Strings may carry a fraction and exponent; text with no leading number gives 0.
    if (type == QMetaType::QString) {
        return leadingNumber(utf8(value), true).value_or(0);
    }
    return 0;
}

std::optional<std::string> SettingsStore::toString(const QVariant &value) {
    const int type = value.typeId();
    // Numbers are given as QVariant's text form; bools and every other type give none.
    if (type == QMetaType::QString || isIntegerType(type) || isFloatingType(type)) {
        return utf8(value);
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> SettingsStore::toStringArray(const QVariant &value) {
    const int type = value.typeId();
    // An invalid variant is checked before its type and gives an empty list, not none.
    if (!value.isValid()) {
        return std::vector<std::string>{}; // how an INI file keeps an empty list
    }
    if (type == QMetaType::QString) {
        return std::vector<std::string>{utf8(value)};
    }
    if (type == QMetaType::QStringList) {
        std::vector<std::string> list;
        for (const QString &text : value.toStringList()) {
            list.push_back(text.toStdString());
        }
        return list;
    }
    if (type == QMetaType::QVariantList) {
        std::vector<std::string> list;
        for (const QVariant &element : value.toList()) {
            // A single non-string element rejects the whole list.
            if (element.typeId() != QMetaType::QString) {
                return std::nullopt;
            }
            list.push_back(utf8(element));
        }
        return list;
    }
    return std::nullopt;
}

std::optional<Date> SettingsStore::toDate(const QVariant &value) {
    const int type = value.typeId();
    // Numbers are taken as seconds, matching the QDateTime branch, which divides the milliseconds
    // since the epoch by 1000. Infinite or NaN values give none.
    if (isIntegerType(type) || isFloatingType(type)) {
        const double seconds = value.toDouble();
        return std::isfinite(seconds) ? std::optional<Date>(Date{seconds}) : std::nullopt;
    }
    if (type == QMetaType::QDateTime) {
        const QDateTime dateTime = value.toDateTime();
        return dateTime.isValid() ? std::optional<Date>(Date{dateTime.toMSecsSinceEpoch() / 1000.0})
                                  : std::nullopt;
    }
    if (type == QMetaType::QString) {
        const std::string text = utf8(value);
        std::size_t used = 0;
        const auto seconds = leadingNumber(text, true, &used);
        // The whole string must be the number: "12.5" reads, but "12.5 " and "inf" give none.
        if (!seconds || used != text.size() || !std::isfinite(*seconds)) {
            return std::nullopt;
        }
        return Date{*seconds};
    }
    return std::nullopt;
}

bool SettingsStore::boolean(std::string_view key) const {
    const auto stored = value(key);
    return stored && toBool(*stored);
}

long long SettingsStore::integer(std::string_view key) const {
    const auto stored = value(key);
    return stored ? toInteger(*stored) : 0;
}

double SettingsStore::number(std::string_view key) const {
    const auto stored = value(key);
    return stored ? toNumber(*stored) : 0;
}

std::optional<std::string> SettingsStore::string(std::string_view key) const {
    const auto stored = value(key);
    return stored ? toString(*stored) : std::nullopt;
}

std::optional<std::vector<std::string>> SettingsStore::stringArray(std::string_view key) const {
    const auto stored = value(key);
    return stored ? toStringArray(*stored) : std::nullopt;
}

std::optional<QVariantMap> SettingsStore::dictionary(std::string_view key) const {
    const auto stored = value(key);
    // Only a stored map type counts; any other type gives none.
    if (!stored || stored->typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    return stored->toMap();
}

std::optional<Date> SettingsStore::date(std::string_view key) const {
    const auto stored = value(key);
    return stored ? toDate(*stored) : std::nullopt;
}

void SettingsStore::setString(std::string_view key, std::string_view value) {
    // The explicit length means no terminating null is needed.
    setValue(key, QVariant(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()))));
}

void SettingsStore::setStringArray(std::string_view key, const std::vector<std::string> &value) {
    QStringList list;
    for (const std::string &text : value) {
        list.push_back(QString::fromStdString(text));
    }
    setValue(key, QVariant(list));
}

} // namespace pelimor
