/*
 * Checks ActivityEntry against fixed tables: the raw name and display label of each Kind, that a
 * new entry copies its power fields from a PowerSnapshot and gets its own id, and the exact
 * wording of the power summary and the full log line. The expected strings are the stored and
 * displayed text, so renaming a case or changing a label breaks these tests.
 */
#include "PelimorCore/ActivityEntry.h"

#include "PelimorCore/util/Calendar.h"

#include <gtest/gtest.h>

using namespace pelimor;
using Kind = ActivityEntry::Kind;

TEST(ActivityEntry, KindTable) {
    // Each row ties a kind to its raw name, which must round-trip through
    // activityEntryKindFromRawValue, and to its human label.
    const std::tuple<Kind, std::string_view, std::string_view> cases[] = {
        {Kind::keptAwake, "keptAwake", "Kept awake"},
        {Kind::stillAwake, "stillAwake", "Still awake"},
        {Kind::allowedSleep, "allowedSleep", "Allowed sleep"},
        {Kind::safetyStop, "safetyStop", "Safety stop"},
        {Kind::lidModeOn, "lidModeOn", "Lid-closed mode on"},
        {Kind::lidModeOff, "lidModeOff", "Lid-closed mode off"},
        {Kind::forcedSleep, "forcedSleep", "Put the computer to sleep"},
        {Kind::macSlept, "macSlept", "The computer went to sleep"},
        {Kind::macWoke, "macWoke", "The computer woke up"},
        {Kind::modeChanged, "modeChanged", "Mode changed"},
        {Kind::wakeScheduled, "wakeScheduled", "Wake scheduled"},
        {Kind::lidSummary, "lidSummary", "While the lid was closed"},
        {Kind::lidClosed, "lidClosed", "Lid closed"},
    };
    for (const auto &[kind, raw, text] : cases) {
        EXPECT_EQ(rawValue(kind), raw);
        EXPECT_EQ(activityEntryKindFromRawValue(raw), kind);
        EXPECT_EQ(label(kind), text);
    }
    // Raw names match case-sensitively, so a lower-case variant of a real name yields no kind.
    EXPECT_EQ(activityEntryKindFromRawValue("keptawake"), std::nullopt);
}

TEST(ActivityEntry, TakesThePowerFieldsAndAFreshId) {
    const PowerSnapshot power{false, 85, ThermalLevel::critical, true, true};
    const ActivityEntry a(Date{100}, Kind::lidClosed, "Lid closed, staying awake", power);
    const ActivityEntry b(Date{100}, Kind::lidClosed, "Lid closed, staying awake", power);
    EXPECT_EQ(a.battery, 85);
    EXPECT_FALSE(a.onAC);
    EXPECT_TRUE(a.lidClosed);
    // Same date, kind, reason and power still give distinct ids, and the inequality below shows
    // that equality includes the id.
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a, b);
}

TEST(ActivityEntry, PowerSummaryAndLogLine) {
    // The percent leads only when known and 0% is still shown, so an absent battery reads
    // differently from an empty one; the lid is mentioned only when closed.
    const std::pair<PowerSnapshot, std::string> cases[] = {
        {{false, 85, {}, true}, "85%, on battery, lid closed"},
        {{true, std::nullopt, {}, false}, "on power"},
        {{true, 0, {}, false}, "0%, on power"},
        {{false, std::nullopt, {}, true}, "on battery, lid closed"},
    };
    for (const auto &[power, text] : cases) {
        EXPECT_EQ(ActivityEntry(Date{}, Kind::macWoke, "", power).powerSummary(), text);
    }

    // 09:15:02 in Berlin in March is 08:15:02 UTC; the line is the date, two spaces, the label, a
    // colon, the reason, then the power summary in brackets.
    const Date date = *Calendar("Europe/Berlin").date({2026, 3, 4, 9, 15, 2});
    const ActivityEntry entry(date, Kind::keptAwake, "Claude Code in shop working", {true, 85, {}, false});
    EXPECT_EQ(entry.logLine(DateTextFormatter::fixedPattern("yyyy-MM-dd HH:mm:ss", "Europe/Berlin")),
              "2026-03-04 09:15:02  Kept awake: Claude Code in shop working (85%, on power)");
}
