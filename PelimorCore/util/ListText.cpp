/*
 * Joins names into one sentence-style list through ICU's list formatter. It tries the requested
 * locale, then ICU's root locale, and falls back to a plain ", " join when ICU gives nothing. The
 * one-argument overload takes the locale from `currentLocaleID()`.
 */
#include "PelimorCore/util/ListText.h"

#include "PelimorCore/util/DateText.h"

#include <unicode/listformatter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace pelimor {

namespace {

// The fallback join when ICU cannot format: ", " between items and nothing after the last.
std::string plainJoin(const std::vector<std::string> &items) {
    std::string text;
    for (const auto &item : items) {
        if (!text.empty()) {
            text += ", ";
        }
        text += item;
    }
    return text;
}

} // namespace

std::string ListText::joined(const std::vector<std::string> &items, const std::string &localeID) {
    // An empty or one-item list is answered before any ICU formatter is made; a single item comes
    // back unchanged.
    if (items.empty()) {
        return {};
    }
    if (items.size() == 1) {
        return items.front();
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::ListFormatter> formatter(
        icu::ListFormatter::createInstance(icu::Locale(localeID.c_str()), status));
    if (U_FAILURE(status) || !formatter) {
        status = U_ZERO_ERROR;
        formatter.reset(icu::ListFormatter::createInstance(icu::Locale::getRoot(), status));
    }
    if (U_FAILURE(status) || !formatter) {
        return plainJoin(items);
    }
    // ICU formats UTF-16 strings from a contiguous array, so each UTF-8 item is converted into a
    // vector in order.
    std::vector<icu::UnicodeString> names;
    names.reserve(items.size());
    for (const auto &item : items) {
        names.push_back(icu::UnicodeString::fromUTF8(item));
    }
    icu::UnicodeString text;
    formatter->format(names.data(), static_cast<int32_t>(names.size()), text, status);
    // A failed format still keeps every name, through the plain join.
    if (U_FAILURE(status)) {
        return plainJoin(items);
    }
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

std::string ListText::joined(const std::vector<std::string> &items) {
    return joined(items, currentLocaleID());
}

} // namespace pelimor
