/*
 * valueIn is the base look-up that textIn and objectIn narrow by type, so a value of the wrong
 * type reads as absent instead of throwing. The scanners step through string_views with find and
 * copy out only a match. tasksByStart copies a table of running tasks and orders the copy with
 * sortByStart.
 */
#include "PelimorCore/TranscriptScan.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace pelimor {

namespace {

// Only ASCII qualifies, so any byte of a multi-byte UTF-8 character ends the run.
bool isIdentifierByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

} // namespace

const nlohmann::json *valueIn(const nlohmann::json &object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const std::string *textIn(const nlohmann::json &object, std::string_view key) {
    const nlohmann::json *value = valueIn(object, key);
    // The pointer refers into `object` and stays valid only while that value lives unchanged.
    return value && value->is_string() ? &value->get_ref<const std::string &>() : nullptr;
}

const nlohmann::json *objectIn(const nlohmann::json &object, std::string_view key) {
    const nlohmann::json *value = valueIn(object, key);
    return value && value->is_object() ? value : nullptr;
}

std::vector<const nlohmann::json *> objectList(const nlohmann::json *value) {
    std::vector<const nlohmann::json *> objects;
    if (!value || !value->is_array()) {
        return objects;
    }
    for (const auto &element : *value) {
        if (!element.is_object()) {
            // One stray element empties the whole result: [{}, 3, {}] yields nothing, not two
            // objects.
            return {};
        }
        objects.push_back(&element);
    }
    return objects;
}

std::optional<std::string> decimalText(const nlohmann::json &value) {
    if (value.is_number_unsigned()) {
        return std::to_string(value.get<std::uint64_t>());
    }
    if (value.is_number_integer()) {
        return std::to_string(value.get<std::int64_t>());
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Below 9e15 every whole double is exact and fits a long long: 42.0 gives "42", while
        // 42.5, 1e16 and NaN give none.
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.0e15) {
            return std::to_string(static_cast<long long>(number));
        }
    }
    return std::nullopt;
}

bool containsAny(std::string_view bytes, std::span<const std::string_view> markers) {
    return std::any_of(markers.begin(), markers.end(), [bytes](std::string_view marker) {
        return bytes.find(marker) != std::string_view::npos;
    });
}

std::optional<std::string> identifierAfter(std::string_view text, std::string_view prefix, std::size_t at) {
    // `at` may equal the size, but substr from past the end would throw, hence the check.
    if (at > text.size() || text.substr(at, prefix.size()) != prefix) {
        return std::nullopt;
    }
    const std::size_t begin = at + prefix.size();
    std::size_t end = begin;
    while (end < text.size() && isIdentifierByte(text[end])) {
        ++end;
    }
    if (end == begin) {
        return std::nullopt;
    }
    return std::string(text.substr(begin, end - begin));
}

std::optional<std::string> firstIdentifierAfter(std::string_view text, std::string_view prefix) {
    // An occurrence with no identifier after it is skipped, and the search resumes one byte
    // further on.
    for (std::size_t at = text.find(prefix); at != std::string_view::npos; at = text.find(prefix, at + 1)) {
        if (auto identifier = identifierAfter(text, prefix, at)) {
            return identifier;
        }
    }
    return std::nullopt;
}

std::optional<std::string> firstElementText(std::string_view text, std::string_view open,
                                            std::string_view close) {
    for (std::size_t at = text.find(open); at != std::string_view::npos; at = text.find(open, at + 1)) {
        const std::size_t begin = at + open.size();
        // The candidate runs to the next "<" or to the end of the text, and counts only if that
        // "<" starts `close`. With open "<a>" and close "</a>" in "<a></a><a>x</a>", the empty
        // first element is passed over and the result is "x".
        const std::size_t end = std::min(text.find('<', begin), text.size());
        if (end > begin && text.substr(end, close.size()) == close) {
            return std::string(text.substr(begin, end - begin));
        }
    }
    return std::nullopt;
}

void sortByStart(std::vector<BackgroundTask> &tasks) {
    std::stable_sort(tasks.begin(), tasks.end(), [](const BackgroundTask &a, const BackgroundTask &b) {
        // distantPast puts unknown starts before all known ones, and equal starts fall back to
        // comparing identifiers.
        const Date aStart = a.startedAt.value_or(Date::distantPast());
        const Date bStart = b.startedAt.value_or(Date::distantPast());
        if (aStart != bStart) {
            return aStart < bStart;
        }
        return a.id < b.id;
    });
}

std::vector<BackgroundTask> tasksByStart(const std::map<std::string, BackgroundTask> &running) {
    std::vector<BackgroundTask> tasks;
    tasks.reserve(running.size());
    for (const auto &[id, task] : running) {
        tasks.push_back(task);
    }
    sortByStart(tasks);
    return tasks;
}

} // namespace pelimor
