#pragma once
// The user's history of what Pelimor did to the machine's sleep, kept in "Pelimor/activity.json"
// under the user's data folder, and the pure functions that turn one evaluation step into its lines.
//
// The file is one compact JSON array of entries, oldest first, each an object with the keys "id",
// "date" (UTC, whole seconds, "2026-03-04T21:07:45Z"), "kind", "reason", "battery" (left out when
// unknown), "onAC" and "lidClosed", written in that order.
//
// A file that is there but cannot be read as a log is never overwritten: the first save renames it
// aside ("activity.json.unreadable-<UTC time>") and starts a new one, so a bad byte or a kind written
// by a newer version costs no history.

#include "PelimorCore/ActivityEntry.h"
#include "PelimorCore/AgentSession.h"
#include "PelimorCore/PolicyDecision.h"
#include "PelimorCore/PowerSnapshot.h"

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelimor {

class ActivityLog {
public:
    /// "Pelimor/activity.json" in the user's data folder; the folder is not created here.
    static std::filesystem::path defaultURL();

    /// Loads the log at `url` when one is given; without one the log lives in memory only. A missing
    /// file is an empty log; an unreadable or malformed one gives an empty log too and is set aside by
    /// the next save. Loaded entries are kept whole until the next append.
    explicit ActivityLog(std::optional<std::filesystem::path> url);

    ActivityLog(const ActivityLog &) = delete;
    ActivityLog &operator=(const ActivityLog &) = delete;

    /// Oldest first.
    const std::vector<ActivityEntry> &entries() const { return entries_; }
    const std::optional<std::filesystem::path> &url() const { return url_; }
    /// How many entries an append keeps.
    std::size_t maxEntries() const { return maxEntries_; }

    void append(const ActivityEntry &entry);
    /// Adds the entries, keeps the newest `maxEntries` and saves; an empty list does nothing.
    void append(const std::vector<ActivityEntry> &list);
    /// Empties the log and saves the empty array.
    void clear();
    /// Every entry's log line, oldest first, each ended by a line feed; an empty log gives "\n".
    std::string text(const DateTextFormatter &formatter = ActivityEntry::lineFormatter()) const;

    /// The file's bytes for `list`.
    static std::string encode(const std::vector<ActivityEntry> &list);
    /// The newest `keep` entries of a file, oldest first; none when it is not a log this version can
    /// read in full.
    static std::optional<std::vector<ActivityEntry>>
    decode(std::string_view data, std::size_t keep = std::numeric_limits<std::size_t>::max());

    // Sentences. All of these are pure: the time comes in as `now`, and none touches a log.

    /// The entries for one evaluation step: the change from `previous` to `current`, the actions that
    /// carry it out (in order), and the sessions and power reading the decision was made from.
    static std::vector<ActivityEntry>
    entries(const std::optional<PolicyDecision> &previous, const PolicyDecision &current,
            const std::vector<PolicyAction> &actions, const std::vector<AgentSession> &sessions,
            const PowerSnapshot &power, Date now,
            const DateTextFormatter &timeFormatter = ActivityEntry::timeFormatter());
    /// The sentence for a keep-awake (or stop) reason.
    static std::string describe(const PolicyDecision::Reason &reason,
                                const std::vector<AgentSession> &sessions, Date now,
                                const DateTextFormatter &timeFormatter = ActivityEntry::timeFormatter());
    /// Why keeping awake ended.
    static std::string releaseReason(const std::optional<PolicyDecision> &previous,
                                     const PolicyDecision &current, const std::vector<AgentSession> &sessions,
                                     Date now,
                                     const DateTextFormatter &timeFormatter = ActivityEntry::timeFormatter());
    /// Manual mode switched on (until a date, to a clock time, or without limit) or off.
    static ActivityEntry manualEntry(bool on, std::optional<Date> until, bool clock, bool timerEnded,
                                     const PowerSnapshot &power, Date now,
                                     const DateTextFormatter &timeFormatter = ActivityEntry::timeFormatter());
    /// Agent mode switched on or off.
    static ActivityEntry agentEntry(bool on, const PowerSnapshot &power, Date now);
    /// "45 min", "2 h", "1 h 5 min"; anything up to 59, zero and negatives included, in minutes.
    static std::string duration(long long minutes);

private:
    void save();

    std::vector<ActivityEntry> entries_;
    std::optional<std::filesystem::path> url_;
    std::size_t maxEntries_ = 1000;
    // The file at `url_` held something this version could not read; it goes aside before a save.
    bool setAsideBeforeSave_ = false;
};

} // namespace pelimor
