// Manual mode's section: the switch, the presets, "+ 30 min" and the clock editor call the
// controller with their values; the status, the selected preset, the day control and the
// confirmation follow the controller and its clock.

#include "PelimorUI/kit/ManualSection.h"

#include "PelimorCore/ManualLimit.h"
#include "PelimorUI/kit/ModeRow.h"
#include "PelimorUI/kit/PomelixSwitch.h"
#include "tests/support/RenderedImage.h"
#include "tests/views/PanelTestSupport.h"

#include <QTimeEdit>
#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

// Looks up a preset button by its accessible label through the support helper `named`, so the
// result can be null, and callers check for that before use.
QAbstractButton *preset(ManualSection &section, const char *name) {
    return named(&section, QString::fromUtf8(name));
}

// Walks ManualSection::choices in order and joins the labels of every checked preset with commas.
// An empty string means no preset is selected, and two names would mean the selection is not
// exclusive.
QString selectedPresets(ManualSection &section) {
    QStringList names;
    for (const ManualSection::Choice &choice : ManualSection::choices) {
        if (QAbstractButton *button = preset(section, choice.accessibleLabel);
            button && button->isChecked()) {
            names << QString::fromUtf8(choice.accessibleLabel);
        }
    }
    return names.join(',');
}

} // namespace

// A stored default of 7200 s makes the switch start a two-hour period, which in turn selects the
// "2 h" preset. Switching off must log a mode change whose reason has no "timer" in it.
TEST(ManualSection, TheSwitchStartsTheDefaultLengthAndStopsWithoutTheTimer) {
    AppHarness h;
    h.settings().setNumber("manualDefault", 7200);
    AppModel &model = h.start();
    ManualSection section(model);
    // The panel under the row exists only while manual mode is on, so the switch both creates and
    // removes it.
    EXPECT_EQ(section.row()->panel(), nullptr) << "off: the head alone";
    section.row()->modeSwitch()->click();
    EXPECT_EQ(model.manualUntil(), h.now() + 7200);
    ASSERT_NE(section.row()->panel(), nullptr);
    EXPECT_EQ(selectedPresets(section), "2 h");
    section.row()->modeSwitch()->click();
    EXPECT_FALSE(model.manualOn());
    EXPECT_EQ(section.row()->panel(), nullptr);
    ASSERT_FALSE(h.entries(ActivityEntry::Kind::modeChanged).empty());
    EXPECT_EQ(h.entries(ActivityEntry::Kind::modeChanged).back().reason.find("timer"), std::string::npos);

    // With a default of 0 the switch starts an unlimited period instead, selects "No limit", and
    // offers no "+ 30 min" button.
    model.setManualDefault(0);
    section.row()->modeSwitch()->click();
    EXPECT_TRUE(ManualLimit::isUnlimited(model.manualUntil()));
    EXPECT_EQ(selectedPresets(section), "No limit");
    EXPECT_EQ(named<QAbstractButton>(&section, "+ 30 min"), nullptr) << "no extension of an unlimited period";
}

TEST(ManualSection, PresetsStartTheirLengthsAndTheClockPresetTheClockEnd) {
    struct Case {
        const char *preset;
        // Lengths are in seconds. No length stands for either "No limit", which is unlimited, or
        // "Until a time", which ends at the clock end.
        std::optional<TimeInterval> length; // none: the clock end
    };
    const Case cases[] = {
        {"No limit", std::nullopt},    {"30 min", 1800}, {"1 h", 3600}, {"2 h", 7200}, {"8 h", 28800},
        {"Until a time", std::nullopt}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.preset);
        AppHarness h;
        AppModel &model = h.start();
        // A 60 s period that has already run for 5 s shows that a preset replaces the running
        // period rather than adding to it, because the start moves to the click.
        model.startManual(60);
        ManualSection section(model);
        h.advance(5);
        ASSERT_NE(preset(section, c.preset), nullptr);
        preset(section, c.preset)->click();
        EXPECT_EQ(model.manualStartedAt(), h.now()) << "every preset starts from now";
        if (c.length) {
            EXPECT_EQ(model.manualUntil(), h.now() + *c.length);
            EXPECT_FALSE(model.manualIsClock());
        } else if (std::string(c.preset) == "No limit") {
            EXPECT_TRUE(ManualLimit::isUnlimited(model.manualUntil()));
        } else {
            EXPECT_TRUE(model.manualIsClock());
            // The harness starts at 10:00 and the test advances it 5 s, so the clock preset rounds
            // up to 11:00 on the same day.
            EXPECT_EQ(model.manualUntil(), h.local(2026, 3, 4, 11, 0))
                << "10:00:05 ends at the next full hour";
        }
        // After each click only the clicked preset is checked, whether it has a length or not.
        EXPECT_EQ(selectedPresets(section), c.preset);
    }
}

TEST(ManualSection, PlusThirtyMinutesLengthensThePeriodAndTheSelectionFollowsTheLength) {
    AppHarness h;
    AppModel &model = h.start();
    ManualSection section(model);
    // The period starts after the section is built, so the section must follow the model's change
    // by itself.
    model.startManual(1800);
    const Date start = h.now();
    h.advance(1790);
    QAbstractButton *extend = named(&section, "+ 30 min");
    ASSERT_NE(extend, nullptr);
    // 1800 − 1790 leaves 10 s, shown as H:MM:SS.
    EXPECT_EQ(ManualSection::remaining(model, h.now()), "0:00:10");
    extend->click();
    // Each click adds 1800 s to the end and keeps the start. One click gives 3600 s, which matches
    // "1 h". A second click gives 5400 s, which matches no preset.
    EXPECT_EQ(model.manualUntil(), start + 3600);
    EXPECT_EQ(model.manualStartedAt(), start) << "the start stays";
    EXPECT_EQ(selectedPresets(section), "1 h") << "30 min and 30 more make an hour";
    extend->click();
    EXPECT_EQ(selectedPresets(section), "") << "90 minutes is no preset";
    // Progress is elapsed over total: 1790 s into a 5400 s period.
    EXPECT_DOUBLE_EQ(ManualSection::progress(model, h.now()), 1790.0 / 5400);
}

TEST(ManualSection, CountdownFiguresAndTheBar) {
    AppHarness h;
    AppModel &model = h.start();
    // Without a period both the figures and the bar read zero.
    EXPECT_EQ(ManualSection::remaining(model, h.now()), "0:00:00") << "no end";
    EXPECT_EQ(ManualSection::progress(model, h.now()), 0);
    model.startManual(28800);
    EXPECT_EQ(ManualSection::remaining(model, h.now()), "8:00:00");
    // 3552 s before the end is 59 × 60 + 12, so the figures read "0:59:12".
    EXPECT_EQ(ManualSection::remaining(model, h.now() + 28800 - 3552), "0:59:12");
    // Half a second left still reads zero, so fractions of a second are dropped rather than
    // rounded up.
    EXPECT_EQ(ManualSection::remaining(model, h.now() + 28800 - 0.5), "0:00:00");
    EXPECT_EQ(ManualSection::remaining(model, h.now() + 30000), "0:00:00") << "an end passed reads zero";
    EXPECT_EQ(ManualSection::progress(model, h.now() + 30000), 1) << "with a full bar";
    // Progress is kept within 0 to 1. A time before the start reads 0, and a time past the end
    // reads 1.
    EXPECT_EQ(ManualSection::progress(model, h.now() - 10), 0);
}

TEST(ManualSection, ClockDetailCountsMinutesAndNamesTomorrow) {
    AppHarness h;
    AppModel &model = h.start();
    const Date now = h.now(); // 10:00
    // Only whole minutes count, so 45 min 59 s reads "45 min".
    EXPECT_EQ(ManualSection::clockDetail(model, now, now + 45 * 60 + 59), "45 min left");
    EXPECT_EQ(ManualSection::clockDetail(model, now, now + 125 * 60), "2 h 5 min left");
    // An end already passed reads "0 min" rather than a negative figure.
    EXPECT_EQ(ManualSection::clockDetail(model, now, now - 120), "0 min left");
    // An end at 09:00 the next day is 23 h after 10:00, and it gets the "tomorrow" prefix.
    EXPECT_EQ(ManualSection::clockDetail(model, now, h.local(2026, 3, 5, 9, 0)),
              QStringLiteral("tomorrow · 23 h 0 min left"));
}

TEST(ManualSection, TodayAndTomorrowMoveTheClockEndWithThePartsValues) {
    AppHarness h;
    AppModel &model = h.start(); // 10:00
    ManualSection section(model);
    // The clock end starts at 11:00 today, which is still ahead, so "Ends today" is both checked
    // and enabled.
    model.startManualUntilClock();
    ASSERT_TRUE(model.manualIsClock());
    QAbstractButton *today = named(&section, "Ends today");
    QAbstractButton *tomorrow = named(&section, "Ends tomorrow");
    ASSERT_TRUE(today && tomorrow);
    EXPECT_TRUE(today->isChecked());
    EXPECT_TRUE(today->isEnabled());

    tomorrow->click();
    // "Ends tomorrow" moves the end by a day and keeps the hour and minute.
    EXPECT_EQ(model.manualUntil(), h.local(2026, 3, 5, 11, 0));
    EXPECT_TRUE(tomorrow->isChecked());
    EXPECT_TRUE(today->isEnabled()) << "11:00 is still ahead today";
    today->click();
    EXPECT_EQ(model.manualUntil(), h.local(2026, 3, 4, 11, 0));

    // An end at 09:00 tomorrow: the next 09:00 is tomorrow, so today cannot be picked.
    model.setManualEnd(h.local(2026, 3, 5, 9, 0));
    EXPECT_TRUE(tomorrow->isChecked());
    // 09:00 today lies before 10:00, so the today segment is disabled and its tooltip says why.
    EXPECT_FALSE(today->isEnabled());
    EXPECT_EQ(today->toolTip(), "That time today has already passed");
    today->click();
    EXPECT_EQ(model.manualUntil(), h.local(2026, 3, 5, 9, 0)) << "a disabled segment does nothing";
}

// The field writes the picked hour and minute onto whichever day the end is on. After "Ends
// tomorrow", even 09:15, which today would already have passed, stays on tomorrow.
TEST(ManualSection, TheTimeFieldWritesThePickedTimeKeepingTheDay) {
    AppHarness h;
    AppModel &model = h.start();
    ManualSection section(model);
    model.startManualUntilClock();
    auto *field = named<QTimeEdit>(&section, "Awake until");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->time(), QTime(11, 0));
    field->setTime(QTime(15, 30));
    EXPECT_EQ(model.manualUntil(), h.local(2026, 3, 4, 15, 30));
    named(&section, "Ends tomorrow")->click();
    field->setTime(QTime(16, 45));
    EXPECT_EQ(model.manualUntil(), h.local(2026, 3, 5, 16, 45)) << "the end stays on tomorrow";
    field->setTime(QTime(9, 15));
    EXPECT_EQ(model.manualUntil(), h.local(2026, 3, 5, 9, 15));
}

// confirmedEnd holds the moved end for 2.5 s after the latest change. Each new change restarts
// that wait and replaces the value shown.
TEST(ManualSection, AMovedClockEndIsConfirmedUntilTwoAndAHalfSecondsAfterTheLastChange) {
    AppHarness h;
    AppModel &model = h.start();
    ManualSection section(model);
    model.startManualUntilClock();
    // Entering clock mode is not itself a move, so nothing is confirmed.
    EXPECT_FALSE(section.confirmedEnd()) << "choosing the clock end is no change to confirm";

    named(&section, "Ends tomorrow")->click();
    EXPECT_EQ(section.confirmedEnd(), h.local(2026, 3, 5, 11, 0));
    h.advance(2);
    named(&section, "Ends today")->click();
    EXPECT_EQ(section.confirmedEnd(), h.local(2026, 3, 4, 11, 0));
    h.advance(2);
    EXPECT_TRUE(section.confirmedEnd()) << "the second change restarted the wait";
    h.advance(0.5);
    // 2.5 s after the second change the confirmation clears.
    EXPECT_FALSE(section.confirmedEnd());

    // The clock preset again from 10:00:04.5 gives the same 11:00: nothing changed, nothing confirmed.
    named(&section, "Until a time")->click();
    // A pick that gives the end it already had is not a change, so it confirms nothing.
    EXPECT_FALSE(section.confirmedEnd());
}

TEST(ManualSection, AStagedClockKeepsTheCountdownStill) {
    // The harness's clock stands still unless the test moves it, as a staged preview's does.
    AppHarness h;
    AppModel &model = h.start();
    model.startManual(3600);
    ManualSection section(model);
    // The harness clock does not move by itself, so the view's now sits exactly at the start and
    // the countdown reads the full hour.
    EXPECT_EQ(ManualSection::remaining(model, model.viewNow()), "1:00:00");
    // Pictures are rendered for four states: a countdown, an unlimited period, a confirmed clock
    // end and manual mode off.
    renderPanelPicture(&section, "manual-countdown");
    model.startManual(0);
    renderPanelPicture(&section, "manual-unlimited");
    model.startManualUntilClock();
    named(&section, "Ends tomorrow")->click();
    renderPanelPicture(&section, "manual-clock-confirmed");
    model.stopManual(false);
    renderPanelPicture(&section, "manual-off");
}

// On screen the selected preset's shadow is blurred once and kept; the section must look exactly
// like one drawn afresh (what a window not shown on screen does), as the selection moves.
TEST(ManualSection, TheKeptSegmentShadowMatchesDrawingAfresh) {
    AppHarness h;
    AppModel &model = h.start();
    ManualSection section(model);
    // Draws the section 340 wide, using the taller of its height-for-width and its size hint so
    // neither measure clips it. The flag picks drawing on screen, which keeps the shadow, or
    // drawing afresh.
    const auto drawn = [&section](bool onScreen, ColorScheme scheme) {
        return drawnOnWindow(section,
                             {340, std::max(section.heightForWidth(340), section.sizeHint().height())},
                             scheme, onScreen);
    };
    // The two lengths select different presets, "1 h" and "8 h", so the selected segment and its
    // kept shadow move between passes.
    for (const TimeInterval length : {3600.0, 28800.0}) {
        model.startManual(length);
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            SCOPED_TRACE(::testing::Message()
                         << length << (scheme == ColorScheme::dark ? " s, dark" : " s, light"));
            const QImage fresh = drawn(false, scheme);
            EXPECT_EQ(largestDifference(drawn(true, scheme), fresh), 0);
            // The second on-screen draw reuses the shadow kept by the first, and both must match
            // the fresh drawing pixel for pixel.
            EXPECT_EQ(largestDifference(drawn(true, scheme), fresh), 0) << "from the kept shadow";
        }
    }
}
