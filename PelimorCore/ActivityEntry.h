#pragma once
// One line of the user's history of what Pelimor did to the machine's sleep, in a plain sentence.

#include "PelimorCore/PowerSnapshot.h"
#include "PelimorCore/util/Date.h"
#include "PelimorCore/util/DateText.h"
#include "PelimorCore/util/Uuid.h"

#include <optional>
#include <string>
#include <string_view>

namespace pelimor {

struct ActivityEntry {
    /// Stored by raw value (the case name); a file with a kind this list lacks is not a log we can read.
    enum class Kind {
        keptAwake,
        stillAwake,
        allowedSleep,
        safetyStop,
        lidModeOn,
        lidModeOff,
        forcedSleep,
        macSlept,
        macWoke,
        modeChanged,
        wakeScheduled,
        lidSummary,
        lidClosed,
    };

    Uuid id;
    Date date;
    Kind kind = Kind::keptAwake;
    std::string reason;
    std::optional<int> battery; ///< percent; none when unknown
    bool onAC = false;
    bool lidClosed = false;

    ActivityEntry() = default;
    /// A new entry with a fresh id and the power fields of `power`.
    ActivityEntry(Date date, Kind kind, std::string reason, const PowerSnapshot &power);

    /// "85%, on battery, lid closed"; "on power" alone when the percent is unknown and the lid open.
    std::string powerSummary() const;
    /// "2026-03-04 09:15:02  Kept awake: <reason> (<power summary>)".
    std::string logLine(const DateTextFormatter &formatter = lineFormatter()) const;

    /// "yyyy-MM-dd HH:mm:ss" in the user's time zone, made once on first use.
    static const DateTextFormatter &lineFormatter();
    /// The user's locale's short time of day in the user's time zone, made once on first use.
    static const DateTextFormatter &timeFormatter();

    bool operator==(const ActivityEntry &) const = default;
};

std::string_view rawValue(ActivityEntry::Kind kind);
std::optional<ActivityEntry::Kind> activityEntryKindFromRawValue(std::string_view raw);
/// "Kept awake", "Put the computer to sleep", "While the lid was closed" …
std::string_view label(ActivityEntry::Kind kind);

} // namespace pelimor
