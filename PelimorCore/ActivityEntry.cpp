/*
 * Builds activity entries from a power snapshot and formats them as log lines. Each kind has a
 * stored raw name and a user-facing label, looked up in two pair tables. The date formatters are
 * function-local statics, deferred until first needed.
 */
#include "PelimorCore/ActivityEntry.h"

#include "PelimorCore/util/Calendar.h"
#include "PelimorCore/util/RawValue.h"

namespace pelimor {
namespace {

using Kind = ActivityEntry::Kind;

// The raw-name and label tables list the same thirteen kinds, one row each.
constexpr std::pair<Kind, std::string_view> rawValues[] = {
    {Kind::keptAwake, "keptAwake"},
    {Kind::stillAwake, "stillAwake"},
    {Kind::allowedSleep, "allowedSleep"},
    {Kind::safetyStop, "safetyStop"},
    {Kind::lidModeOn, "lidModeOn"},
    {Kind::lidModeOff, "lidModeOff"},
    {Kind::forcedSleep, "forcedSleep"},
    {Kind::macSlept, "macSlept"},
    {Kind::macWoke, "macWoke"},
    {Kind::modeChanged, "modeChanged"},
    {Kind::wakeScheduled, "wakeScheduled"},
    {Kind::lidSummary, "lidSummary"},
    {Kind::lidClosed, "lidClosed"},
};

constexpr std::pair<Kind, std::string_view> labels[] = {
    {Kind::keptAwake, "Kept awake"},
    {Kind::stillAwake, "Still awake"},
    {Kind::allowedSleep, "Allowed sleep"},
    {Kind::safetyStop, "Safety stop"},
    {Kind::lidModeOn, "Lid-closed mode on"},
    {Kind::lidModeOff, "Lid-closed mode off"},
    {Kind::forcedSleep, "Put the computer to sleep"},
    {Kind::macSlept, "The computer went to sleep"},
    {Kind::macWoke, "The computer woke up"},
    {Kind::modeChanged, "Mode changed"},
    {Kind::wakeScheduled, "Wake scheduled"},
    {Kind::lidSummary, "While the lid was closed"},
    {Kind::lidClosed, "Lid closed"},
};

} // namespace

// Each entry gets a fresh random id. Battery, power source and lid state are copied from the
// snapshot at creation, so later power changes leave the entry unchanged.
ActivityEntry::ActivityEntry(Date date, Kind kind, std::string reason, const PowerSnapshot &power)
    : id(Uuid::random()), date(date), kind(kind), reason(std::move(reason)), battery(power.batteryPercent),
      onAC(power.onAC), lidClosed(power.lidClosed) {}

// Battery 80 on power with the lid closed gives "80%, on power, lid closed"; with no battery
// reading and no AC, only "on battery".
std::string ActivityEntry::powerSummary() const {
    std::string text;
    if (battery) {
        text = std::to_string(*battery) + "%, ";
    }
    text += onAC ? "on power" : "on battery";
    if (lidClosed) {
        text += ", lid closed";
    }
    return text;
}

// The line is the date, two spaces, the label, a colon, the reason and the power summary in
// parentheses, e.g. "<date>  Kept awake: agent running (80%, on battery)".
std::string ActivityEntry::logLine(const DateTextFormatter &formatter) const {
    return formatter.string(date) + "  " + std::string(label(kind)) + ": " + reason + " (" + powerSummary() +
           ")";
}

// A fixed numeric pattern in the current calendar's time zone, independent of locale, built once
// and shared by every entry.
const DateTextFormatter &ActivityEntry::lineFormatter() {
    static const DateTextFormatter formatter = DateTextFormatter::deferred([] {
        return DateTextFormatter::fixedPattern("yyyy-MM-dd HH:mm:ss", Calendar::current().timeZoneID());
    });
    return formatter;
}

const DateTextFormatter &ActivityEntry::timeFormatter() {
    // Most entries never write a time of day: the formatter, and the ICU data behind it, wait for one.
    static const DateTextFormatter formatter = DateTextFormatter::deferred(
        [] { return DateTextFormatter::shortTime(timeLocaleID(), Calendar::current().timeZoneID()); });
    return formatter;
}

std::string_view rawValue(ActivityEntry::Kind kind) {
    return rawValueIn(rawValues, kind);
}

std::optional<ActivityEntry::Kind> activityEntryKindFromRawValue(std::string_view raw) {
    return fromRawValueIn(rawValues, raw);
}

std::string_view label(ActivityEntry::Kind kind) {
    return rawValueIn(labels, kind);
}

} // namespace pelimor
