/*
 * Checks the small policy value types. It covers how system thermal states map to ordered levels,
 * the default settings and overrides, and equality of decisions including their reason payloads.
 * It also covers the ManualLimit date helpers across time zones and daylight-saving changes. Dates
 * are built from local wall-clock components in a named zone, so each expectation can be written
 * in that zone or in UTC.
 */
#include "PelimorCore/ManualLimit.h"
#include "PelimorCore/PolicyDecision.h"
#include "PelimorCore/PolicySettings.h"

#include <gtest/gtest.h>

using namespace pelimor;

namespace {

// Turns local components in `calendar` into a date. The optional is dereferenced directly, so the
// components passed must name an existing local time.
Date at(const Calendar &calendar, int y, int mo, int d, int h, int mi, int s = 0) {
    return *calendar.date({y, mo, d, h, mi, s});
}

Date utc(int y, int mo, int d, int h, int mi, int s = 0) { return at(Calendar("UTC"), y, mo, d, h, mi, s); }

} // namespace

// States 0 to 3 map to nominal, fair, serious and critical in order. Any other state, such as 4,
// -1 or 7, maps to serious, which reaches the default cut-off, so an unknown state stops rather
// than keeps. The raw-value conversion instead returns no level for 4.
TEST(ThermalLevel, SystemStatesAndOrder) {
    EXPECT_EQ(thermalLevelFromSystemState(0), ThermalLevel::nominal);
    EXPECT_EQ(thermalLevelFromSystemState(3), ThermalLevel::critical);
    EXPECT_EQ(thermalLevelFromSystemState(4), ThermalLevel::serious);
    EXPECT_EQ(thermalLevelFromSystemState(-1), ThermalLevel::serious);
    EXPECT_EQ(thermalLevelFromRawValue(4), std::nullopt);
    EXPECT_LT(ThermalLevel::fair, ThermalLevel::serious);
    EXPECT_GE(thermalLevelFromSystemState(7), PolicySettings{}.thermalCutoff);
}

TEST(PolicyTypes, Defaults) {
    const PolicySettings s;
    EXPECT_EQ(s.batteryFloor, 20);
    EXPECT_EQ(s.thermalCutoff, ThermalLevel::serious);
    EXPECT_EQ(s.waitingOnUserGrace, 1800);
    EXPECT_EQ(s.stalledGrace, 600);
    EXPECT_EQ(s.afterWorkLinger, 300);
    EXPECT_TRUE(s.lidClosedMode && s.lidClosedOnBattery && s.respectLowPowerMode);
    EXPECT_FALSE(s.onlyWhenPluggedIn || s.holdForQuotaReset);
    // Default overrides equal two empty collections.
    EXPECT_EQ(SessionOverrides{}, (SessionOverrides{{}, {}}));
    EXPECT_EQ(PowerSnapshot{}.batteryPercent, std::nullopt);
}

TEST(PolicyDecision, EqualityComparesPayloads) {
    using Reason = PolicyDecision::Reason;
    EXPECT_EQ(PolicyDecision::off(), (PolicyDecision{false, false, Reason::of(Reason::Kind::off)}));
    // Reason equality includes the payload: manual reasons with different end dates differ, and so
    // do battery floors of 10 and 11.
    EXPECT_NE(Reason::manual(Date{1}), Reason::manual(Date{2}));
    EXPECT_EQ(Reason::manual(Date{1}), Reason::manual(Date{1}));
    EXPECT_NE(Reason::batteryFloor(10), Reason::batteryFloor(11));
    EXPECT_NE(Reason::thermal(ThermalLevel::serious), Reason::thermal(ThermalLevel::critical));
    EXPECT_NE(Reason::of(Reason::Kind::agentWorking), Reason::of(Reason::Kind::justFinished));

    // Of the kinds tried, only batteryFloor and thermal make a stop a safety stop.
    for (auto kind : {Reason::Kind::batteryFloor, Reason::Kind::thermal}) {
        EXPECT_TRUE((PolicyDecision{false, false, Reason::of(kind)}).isSafetyStop());
    }
    for (auto kind : {Reason::Kind::off, Reason::Kind::unplugged, Reason::Kind::lowPowerMode,
                      Reason::Kind::noAgentsWorking, Reason::Kind::manual}) {
        EXPECT_FALSE((PolicyDecision{false, false, Reason::of(kind)}).isSafetyStop());
    }
    // rawValue gives the case name as text.
    EXPECT_EQ(rawValue(Reason::Kind::waitingForReset), "waitingForReset");
    EXPECT_EQ(rawValue(PolicyAction::forceSleep), "forceSleep");
}

// An end counts as unlimited when it is within less than a second of farFuture: half a second
// short still counts, one second short does not. No end at all is not unlimited.
TEST(ManualLimit, Unlimited) {
    EXPECT_FALSE(ManualLimit::isUnlimited(std::nullopt));
    EXPECT_TRUE(ManualLimit::isUnlimited(ManualLimit::farFuture));
    EXPECT_TRUE(ManualLimit::isUnlimited(ManualLimit::farFuture - 0.5));
    EXPECT_FALSE(ManualLimit::isUnlimited(ManualLimit::farFuture - 1));
    EXPECT_FALSE(ManualLimit::isUnlimited(utc(2026, 1, 1, 0, 0)));
}

// nextOccurrence gives the next moment after `after` whose local time is hour:minute; a time equal
// to `after` moves to the next day. In a spring-forward gap the next existing time is taken, and
// in a repeated hour the earlier of the two.
TEST(ManualLimit, NextOccurrence) {
    struct Case {
        const char *zone;
        DateComponents after;
        int hour, minute;
        Date expected;
    };
    // Kolkata is UTC+5:30, so 14:30 local there is 09:00 UTC the same day.
    const Case cases[] = {
        // The same second goes to the next day; a minute later stays today.
        {"UTC", {2026, 5, 4, 9, 0, 0}, 9, 0, utc(2026, 5, 5, 9, 0)},
        {"UTC", {2026, 5, 4, 9, 0, 0}, 9, 1, utc(2026, 5, 4, 9, 1)},
        {"UTC", {2026, 12, 31, 23, 30, 0}, 8, 0, utc(2027, 1, 1, 8, 0)},
        // Berlin springs forward on 2026-03-29 at 02:00: 02:30 does not exist, the next existing time is 03:00 CEST.
        {"Europe/Berlin", {2026, 3, 29, 1, 0, 0}, 2, 30, utc(2026, 3, 29, 1, 0)},
        // "Plus one day" keeps the wall-clock time across the change: 09:00 CET → 09:00 CEST.
        {"Europe/Berlin", {2026, 3, 28, 9, 0, 0}, 9, 0, utc(2026, 3, 29, 7, 0)},
        // Berlin falls back on 2026-10-25 at 03:00: 02:30 happens twice, the first (CEST) counts.
        {"Europe/Berlin", {2026, 10, 25, 0, 0, 0}, 2, 30, utc(2026, 10, 25, 0, 30)},
        {"Asia/Kolkata", {2026, 6, 1, 10, 0, 0}, 14, 30, utc(2026, 6, 1, 9, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.hour) + ":" + std::to_string(c.minute));
        const Calendar calendar(c.zone);
        EXPECT_EQ(ManualLimit::nextOccurrence(c.hour, c.minute, *calendar.date(c.after), calendar), c.expected);
    }
}

// defaultClockEnd gives the first full local hour at least 30 minutes after `after`. From 14:10
// that is 15:00. From 14:40, 15:00 is only 20 minutes away, so the answer is 16:00. 14:30 still
// gives 15:00, but 14:30:01 gives 16:00. From 15:00, that same hour is not after it, so 16:00
// again.
TEST(ManualLimit, DefaultClockEnd) {
    struct Case {
        const char *zone;
        DateComponents after;
        DateComponents expectedLocal;
    };
    const Case cases[] = {
        {"UTC", {2026, 5, 4, 14, 10, 0}, {2026, 5, 4, 15, 0, 0}},
        {"UTC", {2026, 5, 4, 14, 40, 0}, {2026, 5, 4, 16, 0, 0}},
        {"UTC", {2026, 5, 4, 14, 30, 0}, {2026, 5, 4, 15, 0, 0}},
        {"UTC", {2026, 5, 4, 14, 30, 1}, {2026, 5, 4, 16, 0, 0}},
        {"UTC", {2026, 5, 4, 15, 0, 0}, {2026, 5, 4, 16, 0, 0}},
        {"UTC", {2026, 12, 31, 23, 45, 0}, {2027, 1, 1, 1, 0, 0}},
        // Full hours of a half-hour zone fall on :30 UTC.
        {"Asia/Kolkata", {2026, 5, 4, 14, 10, 0}, {2026, 5, 4, 15, 0, 0}},
        {"Asia/Kolkata", {2026, 5, 4, 14, 40, 0}, {2026, 5, 4, 16, 0, 0}},
        // Across Berlin's spring-forward: 01:40 CET → 03:00 CEST is the next full hour after 02:00 CET (=03:00 CEST).
        {"Europe/Berlin", {2026, 3, 29, 1, 10, 0}, {2026, 3, 29, 3, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.after.hour) + ":" + std::to_string(c.after.minute));
        const Calendar calendar(c.zone);
        const Date end = ManualLimit::defaultClockEnd(*calendar.date(c.after), calendar);
        // Compared as local components in the case's zone, so the expectations read as wall-clock
        // times.
        EXPECT_EQ(calendar.components(end), c.expectedLocal);
    }
}
