// Manual mode's period on its own: which changes each operation makes, and which it refuses.

#include "PelimorApp/ManualMode.h"

#include "PelimorCore/ManualLimit.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace pelimor;

namespace {

// The fixed reference moment: every expected end and start in these tests is a count of seconds
// from it.
const Date start = Date::fromSince1970(1'800'000'000);

/// What a period shows: its end and start counted from `start`, and whether it is a clock period.
struct Shown {
    std::optional<TimeInterval> end;
    std::optional<TimeInterval> began;
    bool clock = false;
    bool operator==(const Shown &) const = default;
};

// Turns the mode's dates into offsets from `start`, so cases read as plain numbers. An absent date
// stays absent, which is what Manual mode off shows as `Shown{}`.
Shown shown(const ManualMode &manual) {
    const auto from = [](const std::optional<Date> &date) {
        return date ? std::optional<TimeInterval>(*date - start) : std::nullopt;
    };
    return {from(manual.until()), from(manual.startedAt()), manual.isClock()};
}

} // namespace

TEST(ManualMode, MovingAndExtendingApplyOnlyToThePeriodsTheyMeanAndAnnounceOnlyChanges) {
    enum class Period { off, timed, unlimited, clock };
    struct Case {
        const char *name;
        Period period;
        bool (*act)(ManualMode &);
        bool applied;
        Shown after;
    };
    // moveEnd is given the new end, then the current moment: here an end 600 s after `start`, with
    // now 100 s after it.
    const auto move = [](ManualMode &m) { return m.moveEnd(start + 600, start + 100); };
    const auto moveIntoThePast = [](ManualMode &m) { return m.moveEnd(start - 600, start + 100); };
    const auto extend = [](ManualMode &m) { return m.extend(1800); };
    // In the past case the end asked for lies before now (start + 100), and the end lands a minute
    // after now: 100 + 60 = 160. Extending adds 1800 s to the 3600 s end, and an unlimited period
    // keeps ManualLimit::farFuture.
    const Case cases[] = {
        {"moving a clock end", Period::clock, move, true, {600, 0, true}},
        {"moving a clock end before now keeps a minute",
         Period::clock,
         moveIntoThePast,
         true,
         {160, 0, true}},
        {"moving a timed end", Period::timed, move, false, {3600, 0, false}},
        {"moving an unlimited end",
         Period::unlimited,
         move,
         false,
         {ManualLimit::farFuture - start, 0, false}},
        {"moving with Manual mode off", Period::off, move, false, {}},
        {"extending a clock end", Period::clock, extend, true, {3600 + 1800, 0, true}},
        {"extending a timed end", Period::timed, extend, true, {3600 + 1800, 0, false}},
        {"extending an unlimited period",
         Period::unlimited,
         extend,
         false,
         {ManualLimit::farFuture - start, 0, false}},
        {"extending with Manual mode off", Period::off, extend, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ManualMode manual;
        // Timed periods start at `start` with 3600 s, so each case begins with end 3600 and start
        // 0; off leaves the mode untouched.
        switch (c.period) {
        case Period::off:
            break;
        case Period::timed:
            manual.start(3600, start);
            break;
        case Period::unlimited:
            manual.start(ManualLimit::none, start);
            break;
        case Period::clock:
            // The clock period is put back whole, so that its end does not hang on the time zone.
            manual.restore(start + 3600, start, true);
            break;
        }
        // The spies are made after the setup, so they count only what the operation under test
        // emits.
        QSignalSpy ends(&manual, &ManualMode::untilChanged);
        QSignalSpy starts(&manual, &ManualMode::startedAtChanged);
        QSignalSpy clocks(&manual, &ManualMode::isClockChanged);

        EXPECT_EQ(c.act(manual), c.applied);
        EXPECT_EQ(shown(manual), c.after);
        // A refused operation emits nothing. An applied one changes only the end, so untilChanged
        // fires exactly once and the start and clock signals stay silent.
        EXPECT_EQ(ends.count(), c.applied ? 1 : 0);
        EXPECT_EQ(starts.count(), 0);
        EXPECT_EQ(clocks.count(), 0);
    }
}

// A timed start after a clock period sets all three values anew: start + 60 with 1800 s gives end
// 60 + 1800 = 1860, start 60, and the clock flag goes false with one signal.
TEST(ManualMode, StartingAnotherKindOfPeriodResetsAllThree) {
    ManualMode manual;
    manual.startUntilClock(start, Calendar::current());
    ASSERT_TRUE(manual.isClock());

    QSignalSpy clocks(&manual, &ManualMode::isClockChanged);
    manual.start(1800, start + 60);
    EXPECT_EQ(shown(manual), (Shown{1860, 60, false}));
    EXPECT_EQ(clocks.count(), 1);

    manual.stop();
    EXPECT_EQ(shown(manual), Shown{});
    EXPECT_FALSE(manual.isOn());
    // With the mode off, isPreset is false for every limit, ManualLimit::none included.
    EXPECT_FALSE(manual.isPreset(ManualLimit::none)) << "no period is no preset, not even no limit";
}
