/*
 * Keeps the activity log in memory and, when given a path, in a JSON file, and turns each policy
 * step into log entries. The constructor loads the file through decode, which reads entries one at
 * a time and holds only the newest maxEntries_. A file that exists but cannot be read leaves the
 * log empty and sets setAsideBeforeSave_, so the first save renames it before writing. append and
 * clear change entries_ and then call save, which writes encode's output and logs any failure
 * instead of throwing. The static sentence functions build entries and reason text from their
 * arguments alone, with the time passed in.
 */
#include "PelimorCore/ActivityLog.h"

#include "PelimorCore/ManualLimit.h"
#include "PelimorCore/util/Text.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileSystem.h"
#include "platform/log/SystemLog.h"
#include "platform/paths/UserFolders.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <nlohmann/json.hpp>

namespace pelimor {
namespace {

using Reason = PolicyDecision::Reason;
using Kind = ActivityEntry::Kind;

bool contains(const std::vector<PolicyAction> &actions, PolicyAction action) {
    return std::find(actions.begin(), actions.end(), action) != actions.end();
}

// --- Dates in the file -------------------------------------------------------------------------

// An internet date-time with whole seconds: "2026-03-04T21:07:45Z", or with an offset "+01:00".
std::optional<Date> parseInternetDate(std::string_view text) {
    const auto date = parseInternetDateTime(text, false);
    // An offset can carry the instant out of four-digit years in UTC, where it could not be written back.
    if (!date || date->secondsSince1970 < static_cast<double>(daysFromCivil(0, 1, 1) * 86400) ||
        date->secondsSince1970 >= static_cast<double>(daysFromCivil(10000, 1, 1) * 86400)) {
        // Years 0 through 9999 in UTC are accepted: "9999-12-31T23:30:00-01:00" lands at
        // 10000-01-01T00:30Z, at or past the upper bound, so it gives none.
        return std::nullopt;
    }
    return date;
}

// --- Entries in the file -----------------------------------------------------------------------

std::optional<std::string> textMember(const nlohmann::json &object, const char *key) {
    const auto it = object.find(key);
    // A member that is present but of another JSON type, such as a number or null, counts as
    // missing, so decodeEntry refuses the whole entry.
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::optional<bool> boolMember(const nlohmann::json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) {
        return std::nullopt;
    }
    return it->get<bool>();
}

// The battery percent: absent or null is unknown; a whole number in range is the percent; anything
// else makes the entry unreadable.
bool readBattery(const nlohmann::json &object, std::optional<int> &battery) {
    // Cleared first so that an absent or null member leaves no value behind.
    battery.reset();
    const auto it = object.find("battery");
    if (it == object.end() || it->is_null()) {
        return true;
    }
    constexpr auto low = std::numeric_limits<int>::min();
    constexpr auto high = std::numeric_limits<int>::max();
    // Checked before is_number_integer, which is also true for unsigned values, so a number above
    // the int64 range is never read through a signed get.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(high)) {
            return false;
        }
        battery = static_cast<int>(value);
        return true;
    }
    if (it->is_number_integer()) {
        const auto value = it->get<std::int64_t>();
        if (value < low || value > high) {
            return false;
        }
        battery = static_cast<int>(value);
        return true;
    }
    if (it->is_number_float()) {
        const double value = it->get<double>();
        // The negated test also refuses NaN. 85.0 passes and becomes 85; 85.5 fails because its
        // floor is 85. Any value that fits an int is taken, so -3 and 250 both read.
        if (!(value >= low && value <= high) || std::floor(value) != value) {
            return false;
        }
        battery = static_cast<int>(value);
        return true;
    }
    return false;
}

std::optional<ActivityEntry> decodeEntry(const nlohmann::json &object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto idText = textMember(object, "id");
    const auto dateText = textMember(object, "date");
    const auto kindText = textMember(object, "kind");
    auto reason = textMember(object, "reason");
    const auto onAC = boolMember(object, "onAC");
    const auto lidClosed = boolMember(object, "lidClosed");
    // Every key except battery must be present with the right JSON type; keys not named here are
    // ignored.
    if (!idText || !dateText || !kindText || !reason || !onAC || !lidClosed) {
        return std::nullopt;
    }
    const auto id = Uuid::fromString(*idText);
    const auto date = parseInternetDate(*dateText);
    const auto kind = activityEntryKindFromRawValue(*kindText);
    if (!id || !date || !kind) {
        return std::nullopt;
    }
    ActivityEntry entry;
    if (!readBattery(object, entry.battery)) {
        return std::nullopt;
    }
    entry.id = *id;
    entry.date = *date;
    entry.kind = *kind;
    // Moved out of the optional to avoid copying a long reason.
    entry.reason = std::move(*reason);
    entry.onAC = *onAC;
    entry.lidClosed = *lidClosed;
    return entry;
}

// --- Sentences ---------------------------------------------------------------------------------

// Names the sessions in `state`: the first one's agent and project, and how many more there are.
std::string who(AgentState state, const std::vector<AgentSession> &sessions) {
    // The first matching session, in the order given, names the agent and project; every match is
    // counted. Three working sessions, the first in project "api", give "<agent name> in api (+2
    // more)".
    const AgentSession *first = nullptr;
    std::size_t count = 0;
    for (const auto &session : sessions) {
        if (session.state == state) {
            if (!first) {
                first = &session;
            }
            ++count;
        }
    }
    if (!first) {
        // With no session in that state describe still forms a sentence, such as "agent working".
        return "agent";
    }
    std::string text(displayName(first->agent));
    if (const auto project = first->projectName()) {
        text += " in " + *project;
    }
    if (count >= 2) {
        text += " (+" + std::to_string(count - 1) + " more)";
    }
    return text;
}

} // namespace

// --- The log -----------------------------------------------------------------------------------

std::filesystem::path ActivityLog::defaultURL() {
    return platform::userDataDirectory() / "Pelimor" / "activity.json";
}

ActivityLog::ActivityLog(std::optional<std::filesystem::path> url) : url_(std::move(url)) {
    // Without a path the log lives only in memory and save writes nothing.
    if (!url_) {
        return;
    }
    if (const auto data = platform::readRegularFile(*url_)) {
        if (auto decoded = decode(*data, maxEntries_)) {
            entries_ = std::move(*decoded);
            return;
        }
        // entries_ stays empty and the file is left as it is until the first save moves it aside.
        setAsideBeforeSave_ = true;
        return;
    }
    // Nothing readable came back: a missing path is a fresh log, but any entry still standing
    // there must be moved aside before it is overwritten.
    setAsideBeforeSave_ = platform::entryExists(*url_);
}

void ActivityLog::append(const ActivityEntry &entry) {
    // The single entry goes through the list overload, so trimming and saving are the same.
    append(std::vector<ActivityEntry>{entry});
}

void ActivityLog::append(const std::vector<ActivityEntry> &list) {
    if (list.empty()) {
        return;
    }
    entries_.insert(entries_.end(), list.begin(), list.end());
    // Only the newest maxEntries_ remain: 998 entries plus 5 appended is 1003, so the oldest 3 are
    // erased.
    if (entries_.size() > maxEntries_) {
        entries_.erase(entries_.begin(), entries_.end() - static_cast<std::ptrdiff_t>(maxEntries_));
    }
    // Every append rewrites the whole file.
    save();
}

void ActivityLog::clear() {
    entries_.clear();
    save();
}

std::string ActivityLog::text(const DateTextFormatter &formatter) const {
    std::string out;
    for (const auto &entry : entries_) {
        out += entry.logLine(formatter);
        out.push_back('\n');
    }
    if (out.empty()) {
        out.push_back('\n');
    }
    return out;
}

void ActivityLog::save() {
    if (!url_) {
        return;
    }
    // Failures from making the folder, moving the old file or writing are logged, not thrown, so
    // append and clear still change the log in memory.
    try {
        if (url_->has_parent_path()) {
            platform::createFolders(url_->parent_path());
        }
        if (setAsideBeforeSave_) {
            if (platform::entryExists(*url_)) {
                const auto kept = platform::setAside(*url_, "unreadable");
                platform::systemLog("Pelimor: the activity log could not be read; kept it as " +
                                    kept.string() + " and started a new one");
            }
            // Reached only when setAside did not throw, so a failed move leaves the flag set and
            // the next save tries again before writing.
            setAsideBeforeSave_ = false;
        }
        platform::writeFileAtomically(*url_, encode(entries_));
    } catch (const std::exception &error) {
        platform::systemLog(std::string("Pelimor: could not save activity log: ") + error.what());
    }
}

std::string ActivityLog::encode(const std::vector<ActivityEntry> &list) {
    // ordered_json keeps insertion order, so the keys come out in the order written below.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto &entry : list) {
        nlohmann::ordered_json object;
        object["id"] = entry.id.string();
        object["date"] = iso8601(entry.date);
        object["kind"] = std::string(rawValue(entry.kind));
        object["reason"] = entry.reason;
        // An unknown battery is left out rather than written as null; decode reads both as
        // unknown.
        if (entry.battery) {
            object["battery"] = *entry.battery;
        }
        object["onAC"] = entry.onAC;
        object["lidClosed"] = entry.lidClosed;
        array.push_back(std::move(object));
    }
    // A reason can carry a folder name that is not valid UTF-8; it is written with replacement
    // characters rather than failing every save from then on.
    return array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<std::vector<ActivityEntry>> ActivityLog::decode(std::string_view data, std::size_t keep) {
    // Each entry is decoded as soon as it is read and dropped from the document, so a file of any
    // length never stands in memory as a whole document, and only the newest `keep` are held.
    std::deque<ActivityEntry> kept;
    bool unreadable = false;
    // Depth 1 is an element of the top-level array. A false return drops the parsed value from its
    // parent, so a whole entry is decoded at its object_end and then discarded.
    const nlohmann::json::parser_callback_t takeEntry = [&](int depth, nlohmann::json::parse_event_t event,
                                                            nlohmann::json &parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (depth != 1 || unreadable) {
            // Inside an entry, before any failure, every event is kept so the object is built
            // whole. After a failure everything below depth 0 is dropped while the parser reads to
            // the end of the input.
            return !unreadable || depth == 0;
        }
        if (event == Event::object_end) {
            auto entry = decodeEntry(parsed);
            if (!entry) {
                unreadable = true;
                return false;
            }
            // With keep 1000 and a file of 1500 entries, each push past 1000 drops the oldest,
            // leaving entries 501 through 1500.
            kept.push_back(std::move(*entry));
            if (kept.size() > keep) {
                kept.pop_front();
            }
            return false;
        }
        // A value event at depth 1 is a scalar element, and array_end at depth 1 closes a nested
        // array; either makes the file unreadable.
        if (event == Event::value || event == Event::array_end) {
            unreadable = true; // an entry that is not an object
            return false;
        }
        // object_start and array_start at depth 1 are kept so the element can be built and checked
        // when it ends.
        return true;
    };
    // With exceptions turned off, a syntax error gives a discarded value instead of throwing.
    const auto json = nlohmann::json::parse(data.begin(), data.end(), takeEntry, false);
    // A top-level object or scalar is refused; "[]" gives an empty list.
    if (unreadable || json.is_discarded() || !json.is_array()) {
        return std::nullopt;
    }
    return std::vector<ActivityEntry>(std::make_move_iterator(kept.begin()),
                                      std::make_move_iterator(kept.end()));
}

// --- Sentences ---------------------------------------------------------------------------------

std::vector<ActivityEntry>
ActivityLog::entries(const std::optional<PolicyDecision> &previous, const PolicyDecision &current,
                     const std::vector<PolicyAction> &actions, const std::vector<AgentSession> &sessions,
                     const PowerSnapshot &power, Date now, const DateTextFormatter &timeFormatter) {
    std::vector<ActivityEntry> made;
    // The sentence is built only when an entry needs it.
    const auto described = [&] { return describe(current.reason, sessions, now, timeFormatter); };

    // Entries always come out in this fixed order (keep-awake or still-awake, lid mode on,
    // release, lid mode off, forced sleep), whatever the order of `actions`.
    if (contains(actions, PolicyAction::acquireAssertion)) {
        made.emplace_back(now, Kind::keptAwake, described(), power);
    } else if (current.keepAwake && previous && previous->keepAwake && previous->reason != current.reason) {
        made.emplace_back(now, Kind::stillAwake, described(), power);
    }
    if (contains(actions, PolicyAction::enableLidMode)) {
        made.emplace_back(now, Kind::lidModeOn, described(), power);
    }
    const bool released = contains(actions, PolicyAction::releaseAssertion);
    if (released) {
        // A safety stop is logged as its own kind; any other release is allowedSleep.
        made.emplace_back(now, current.isSafetyStop() ? Kind::safetyStop : Kind::allowedSleep,
                          releaseReason(previous, current, sessions, now, timeFormatter), power);
    }
    // Lid-closed mode going off with the keep-awake it served says nothing the release line did not.
    if (contains(actions, PolicyAction::disableLidMode) && !released) {
        made.emplace_back(now, Kind::lidModeOff, described(), power);
    }
    if (contains(actions, PolicyAction::forceSleep)) {
        // The sentence is fixed; no session or reason text goes into it.
        made.emplace_back(now, Kind::forcedSleep, "Lid was closed when keep-awake ended", power);
    }
    return made;
}

std::string ActivityLog::describe(const PolicyDecision::Reason &reason,
                                  const std::vector<AgentSession> &sessions, Date,
                                  const DateTextFormatter &timeFormatter) {
    switch (reason.kind) {
    case Reason::Kind::manual:
        // A manual reason with no limit has no clock time to show.
        if (ManualLimit::isUnlimited(reason.until)) {
            return "Manual, no time limit";
        }
        return "Manual, until " + timeFormatter.string(reason.until);
    case Reason::Kind::batteryFloor:
        return "Battery at " + std::to_string(reason.batteryPercent) + "% (safety floor)";
    case Reason::Kind::thermal:
        return reason.level == ThermalLevel::critical ? "The computer is very hot (temperature cut-off)"
                                                      : "The computer is running hot (temperature cut-off)";
    case Reason::Kind::off:
        return "Both modes off";
    case Reason::Kind::agentWorking:
        return who(AgentState::working, sessions) + " working";
    case Reason::Kind::waitingOnUser:
        return who(AgentState::waitingOnUser, sessions) + " waiting on you";
    case Reason::Kind::stalledGrace:
        return who(AgentState::stalled, sessions) + " looks stalled, waiting briefly";
    case Reason::Kind::justFinished:
        return "Agents finished, staying awake a few more minutes";
    case Reason::Kind::waitingForReset:
        return "Waiting for " + who(AgentState::waitingOnQuota, sessions) + "'s usage limit to reset";
    case Reason::Kind::noAgentsWorking:
        return "No agents working";
    case Reason::Kind::unplugged:
        return "On battery, and set to keep awake only while plugged in";
    case Reason::Kind::lowPowerMode:
        return "Power saver is on";
    }
    // Reached only for a kind value outside the enumerators, which reads like off.
    return "Both modes off";
}

std::string ActivityLog::releaseReason(const std::optional<PolicyDecision> &previous,
                                       const PolicyDecision &current,
                                       const std::vector<AgentSession> &sessions, Date now,
                                       const DateTextFormatter &timeFormatter) {
    // Hard stops explain themselves by the current reason, before anything about the previous
    // decision.
    switch (current.reason.kind) {
    case Reason::Kind::batteryFloor:
    case Reason::Kind::thermal:
    case Reason::Kind::unplugged:
    case Reason::Kind::lowPowerMode:
        return describe(current.reason, sessions, now, timeFormatter);
    default:
        break;
    }
    // A manual keep-awake ending wins over every case below: previous manual and current off gives
    // "Manual keep-awake ended", not "Both modes off".
    if (previous && previous->reason.kind == Reason::Kind::manual) {
        return "Manual keep-awake ended";
    }
    if (current.reason.kind == Reason::Kind::off) {
        return "Both modes off";
    }
    // A timeout in an agent wait is told by what the previous decision was waiting for.
    if (previous) {
        switch (previous->reason.kind) {
        case Reason::Kind::waitingOnUser:
            return "Waited long enough for your input, giving up";
        case Reason::Kind::stalledGrace:
            return "Agent stayed stalled, giving up";
        case Reason::Kind::justFinished:
            return "Agents finished, cool-down over";
        case Reason::Kind::waitingForReset:
            return "Claude Code didn't pick up after its usage limit reset";
        default:
            break;
        }
    }
    // With no reason left in either decision, the sessions themselves give the sentence.
    if (sessions.empty()) {
        return "No agent sessions";
    }
    const bool quota = std::any_of(sessions.begin(), sessions.end(), [](const AgentSession &s) {
        return s.state == AgentState::waitingOnQuota;
    });
    return quota ? "Agent hit a usage limit" : "Agents finished";
}

ActivityEntry ActivityLog::manualEntry(bool on, std::optional<Date> until, bool clock, bool timerEnded,
                                       const PowerSnapshot &power, Date now,
                                       const DateTextFormatter &timeFormatter) {
    std::string reason;
    if (on) {
        if (ManualLimit::isUnlimited(until)) {
            reason = "Manual mode on: no time limit";
        } else if (clock && until) {
            reason = "Manual mode on: awake until " + timeFormatter.string(*until);
        } else {
            // Seconds to minutes, rounded half away from zero: 1,770 s is 29.5, which becomes "30
            // min", and 5,430 s is 90.5, which becomes "1 h 31 min". When until is none here,
            // minutes is 0, giving "0 min".
            const long long minutes = until ? roundHalfAwayFromZero((*until - now) / 60.0) : 0;
            reason = "Manual mode on: awake for " + duration(minutes);
        }
    } else {
        reason = timerEnded ? "Manual mode off: timer ended" : "Manual mode off";
    }
    return ActivityEntry(now, Kind::modeChanged, std::move(reason), power);
}

ActivityEntry ActivityLog::agentEntry(bool on, const PowerSnapshot &power, Date now) {
    return ActivityEntry(now, Kind::modeChanged,
                         on ? "Agent mode on: awake while agents work" : "Agent mode off", power);
}

std::string ActivityLog::duration(long long minutes) {
    // 90 gives "1 h 30 min" and 180 gives "3 h"; negatives keep their sign, so -5 gives "-5 min".
    if (minutes <= 59) {
        return std::to_string(minutes) + " min";
    }
    if (minutes % 60 == 0) {
        return std::to_string(minutes / 60) + " h";
    }
    return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

} // namespace pelimor
