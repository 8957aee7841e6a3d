/*
 * Tests naming a power-event timer unit and reading such names back. A name joins the owner, the
 * event kind and the whole seconds of the event time with hyphens and ends in .timer. The seconds
 * are cut down, so 1700000000.9 still names second 1700000000 and the event never fires late.
 */
#include "platform/power/PowerControl.h"

#include <gtest/gtest.h>

using namespace pelimor::platform;

namespace {

TEST(PowerControlTest, AWakeEventIsATimerNamedAfterItsOwner) {
    EXPECT_EQ(powerEventUnitName(1700000000.0, "studio.marblequiver.pelimor", "wake"),
              "studio.marblequiver.pelimor-wake-1700000000.timer");
    EXPECT_EQ(powerEventUnitName(1700000000.9, "studio.marblequiver.pelimor", "wake"),
              "studio.marblequiver.pelimor-wake-1700000000.timer")
        << "never late";
    EXPECT_EQ(utcCalendarExpression(1700000000.0), "2023-11-14 22:13:20 UTC");
}

TEST(PowerControlTest, UnitNamesAreReadBackIntoEvents) {
    struct Case {
        std::string_view name;
        std::optional<ScheduledPowerEvent> event;
    };
    // The owner may itself contain hyphens, as in my-app-x. A time that is no number, or is empty,
    // still gives an event without a time. Another suffix, a missing owner or an empty owner gives
    // nothing.
    const Case cases[] = {
        {"studio.marblequiver.pelimor-wake-1700000000.timer",
         ScheduledPowerEvent{"studio.marblequiver.pelimor", 1700000000.0, "wake"}},
        {"my-app-x-wake-12.timer", ScheduledPowerEvent{"my-app-x", 12.0, "wake"}},
        {"studio.marblequiver.pelimor-wake-soon.timer",
         ScheduledPowerEvent{"studio.marblequiver.pelimor", std::nullopt, "wake"}},
        {"studio.marblequiver.pelimor-wake-.timer",
         ScheduledPowerEvent{"studio.marblequiver.pelimor", std::nullopt, "wake"}},
        {"studio.marblequiver.pelimor-wake-1700000000.service", std::nullopt},
        {"logrotate.timer", std::nullopt},
        {"wake-1700000000.timer", std::nullopt},
        {"-wake-1700000000.timer", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(powerEventFromUnitName(c.name), c.event);
    }
}

} // namespace
