#pragma once
// Small pieces shared by the background-task readers: loose JSON look-ups (a value of the wrong type
// counts as absent), byte scanners for the few fixed patterns the agents write, and the order of a
// reading's tasks. The scanners are hand-written: they run on every line of an agent's transcript,
// and a backtracking matcher could recurse without bound on a long hostile line.

#include "PelimorCore/BackgroundTask.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelimor {

/// The value under `key` of an object; null when `object` is no object or lacks the key.
const nlohmann::json *valueIn(const nlohmann::json &object, std::string_view key);
/// The text under `key`, or null when it is missing or not a text.
const std::string *textIn(const nlohmann::json &object, std::string_view key);
/// The object under `key`, or null when it is missing or not an object.
const nlohmann::json *objectIn(const nlohmann::json &object, std::string_view key);
/// The elements of a list whose elements are all objects; empty for anything else.
std::vector<const nlohmann::json *> objectList(const nlohmann::json *value);
/// The decimal text of a whole number; none for a fraction or anything else.
std::optional<std::string> decimalText(const nlohmann::json &value);

/// Whether `bytes` contains at least one of `markers`.
bool containsAny(std::string_view bytes, std::span<const std::string_view> markers);

/// The run of ASCII letters, digits, "_" and "-" right after `prefix`, which must stand at `at`;
/// none when the prefix is not there or no such character follows it.
std::optional<std::string> identifierAfter(std::string_view text, std::string_view prefix, std::size_t at);
/// `identifierAfter` at the first place in `text` where it finds one.
std::optional<std::string> firstIdentifierAfter(std::string_view text, std::string_view prefix);
/// The text between the first `open` and a `close` that follows it with no "<" between them (at
/// least one character); none when there is no such pair.
std::optional<std::string> firstElementText(std::string_view text, std::string_view open,
                                            std::string_view close);

/// Tasks by start time, an unknown start first, then by identifier as text.
void sortByStart(std::vector<BackgroundTask> &tasks);

/// The tasks of a reader's table of running tasks, in `sortByStart` order.
std::vector<BackgroundTask> tasksByStart(const std::map<std::string, BackgroundTask> &running);

} // namespace pelimor
