#pragma once
// The Activity tab's filter: which kinds of log entries it shows. Its raw values are the segments'
// titles.

#include "PelimorCore/ActivityEntry.h"

#include <array>
#include <optional>
#include <string_view>

namespace pelimor {

enum class ActivityFilter { all, modes, awake, sleep, safety };

inline constexpr std::array<ActivityFilter, 5> allActivityFilters = {
    ActivityFilter::all, ActivityFilter::modes, ActivityFilter::awake, ActivityFilter::sleep,
    ActivityFilter::safety};

/// "All", "Mode changes", "Awake", "Sleep", "Safety".
std::string_view rawValue(ActivityFilter filter);
/// None for any other text.
std::optional<ActivityFilter> activityFilterFromRawValue(std::string_view raw);
/// Whether entries of `kind` pass `filter`; the lid's summary and "Lid closed" lines pass only "All".
bool includes(ActivityFilter filter, ActivityEntry::Kind kind);

} // namespace pelimor
