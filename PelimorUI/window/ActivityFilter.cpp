/*
 * Maps each filter to its segment title and back through one shared table, and decides which entry
 * kinds each filter lets through; both lookups scan the same five pairs, so a title and its filter
 * always round-trip.
 */
#include "PelimorUI/window/ActivityFilter.h"

#include <utility>

namespace pelimor {

namespace {
// The single table both directions read: adding a filter means one pair here and a matching case
// in includes.
constexpr std::array<std::pair<ActivityFilter, std::string_view>, 5> names = {{
    {ActivityFilter::all, "All"},
    {ActivityFilter::modes, "Mode changes"},
    {ActivityFilter::awake, "Awake"},
    {ActivityFilter::sleep, "Sleep"},
    {ActivityFilter::safety, "Safety"},
}};
} // namespace

std::string_view rawValue(ActivityFilter filter) {
    for (const auto &[value, name] : names) {
        if (value == filter) {
            return name;
        }
    }
    // Reached only for a value outside the five enumerators.
    return {};
}

std::optional<ActivityFilter> activityFilterFromRawValue(std::string_view raw) {
    for (const auto &[value, name] : names) {
        if (name == raw) {
            return value;
        }
    }
    // The match is exact and case-sensitive, so "all" or "Sleep " gives none.
    return std::nullopt;
}

bool includes(ActivityFilter filter, ActivityEntry::Kind kind) {
    using Kind = ActivityEntry::Kind;
    switch (filter) {
    case ActivityFilter::all:
        return true;
    case ActivityFilter::modes:
        return kind == Kind::modeChanged;
    case ActivityFilter::awake:
        return kind == Kind::keptAwake || kind == Kind::stillAwake || kind == Kind::lidModeOn;
    case ActivityFilter::sleep:
        return kind == Kind::allowedSleep || kind == Kind::forcedSleep || kind == Kind::lidModeOff ||
               kind == Kind::macSlept || kind == Kind::macWoke || kind == Kind::wakeScheduled;
    case ActivityFilter::safety:
        return kind == Kind::safetyStop;
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return false;
}

} // namespace pelimor
