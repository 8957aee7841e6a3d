#pragma once
// The application's key-value preferences: individual keys, each holding a Boolean, a number, a
// text, a list of texts, a dictionary or a date.
//
// Stores differ in how much of a value's kind survives: an INI file gives every scalar back as text,
// a list of one text back as that text, an empty list back as an invalid value. The typed readers
// below therefore convert loosely, the same way for every store:
//   - boolean: a Boolean as it is; a number: not zero; a text: true when its first character after
//     blanks, a sign and leading zeros is one of "YyTt1-9" ("true", "YES", "1"); anything else false;
//   - integer: a number cut toward zero; a Boolean 0 or 1; a text: the whole number its beginning
//     spells ("42abc" 42, "3.9" 3), else 0; anything else 0;
//   - number: as integer, keeping fractions ("1800.5"), else 0;
//   - string: a text; a number as its shortest decimal text; else none;
//   - stringArray: a list whose elements are all texts; one text as a list of itself; an empty
//     list; anything else none;
//   - dictionary: a dictionary, else none;
//   - date: a number of seconds since 1970, or a text that is wholly such a number; else none.
// A missing key reads as false, 0 or none.

#include "PelimorCore/util/Date.h"

#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelimor {

class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    /// The stored value; none when the key is missing. A present key may hold an invalid value.
    virtual std::optional<QVariant> value(std::string_view key) const = 0;
    virtual void setValue(std::string_view key, const QVariant &value) = 0;
    virtual void remove(std::string_view key) = 0;
    /// Makes the writes so far durable. Stores report no errors to their callers.
    virtual void sync() = 0;

    bool contains(std::string_view key) const { return value(key).has_value(); }

    bool boolean(std::string_view key) const;
    long long integer(std::string_view key) const;
    double number(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;
    std::optional<std::vector<std::string>> stringArray(std::string_view key) const;
    std::optional<QVariantMap> dictionary(std::string_view key) const;
    std::optional<Date> date(std::string_view key) const;

    void setBool(std::string_view key, bool value) { setValue(key, QVariant(value)); }
    void setInteger(std::string_view key, long long value) { setValue(key, QVariant(qlonglong(value))); }
    void setNumber(std::string_view key, double value) { setValue(key, QVariant(value)); }
    void setString(std::string_view key, std::string_view value);
    void setStringArray(std::string_view key, const std::vector<std::string> &value);
    /// Stored as seconds since 1970.
    void setDate(std::string_view key, Date value) { setValue(key, QVariant(value.secondsSince1970)); }
    void setDictionary(std::string_view key, const QVariantMap &value) { setValue(key, QVariant(value)); }

    // The conversions of the typed readers, for a value that is there.
    static bool toBool(const QVariant &value);
    static long long toInteger(const QVariant &value);
    static double toNumber(const QVariant &value);
    static std::optional<std::string> toString(const QVariant &value);
    static std::optional<std::vector<std::string>> toStringArray(const QVariant &value);
    static std::optional<Date> toDate(const QVariant &value);
    /// A Boolean, integer or floating-point value (not a text that spells one).
    static bool isNumber(const QVariant &value);
};

} // namespace pelimor
