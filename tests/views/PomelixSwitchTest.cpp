#include "PelimorUI/kit/PomelixSwitch.h"

#include "PelimorUI/kit/ColorScheme.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/preview/PreviewRenderer.h"
#include "tests/support/RenderedImage.h"
#include "tests/views/PanelTestSupport.h"

#include <QAccessible>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelimor;
using pelimor::testing::drawnOnWindow;
using pelimor::testing::focusChangeAt;
using pelimor::testing::largestDifference;

namespace {

QPoint centreOf(const QRectF &rect) {
    return rect.center().toPoint();
}

} // namespace

TEST(PomelixSwitchTest, AClickOnTheTrackFlipsTheBoundValue) {
    bool keepScreenOn = false;
    PomelixSwitch sw("Keep screen on", Binding<bool>::to(keepScreenOn));
    sw.resize(260, 24);
    sw.show();

    QTest::mouseClick(&sw, Qt::LeftButton, {}, centreOf(sw.trackRect()));
    EXPECT_TRUE(keepScreenOn);
    EXPECT_TRUE(sw.isChecked());
    QTest::mouseClick(&sw, Qt::LeftButton, {}, centreOf(sw.trackRect()));
    EXPECT_FALSE(keepScreenOn);

    // The label takes no clicks.
    QTest::mouseClick(&sw, Qt::LeftButton, {}, QPoint(10, 12));
    EXPECT_FALSE(keepScreenOn);
}

TEST(PomelixSwitchTest, ItShowsWhatTheOwnerHoldsNotWhatWasClicked) {
    // An owner that refuses the change: the switch keeps showing the owner's value.
    bool value = true;
    PomelixSwitch sw("Locked", Binding<bool>{[&] { return value; }, [](bool) {}}, {.showsLabel = false});
    sw.show();
    QTest::mouseClick(&sw, Qt::LeftButton, {}, centreOf(sw.trackRect()));
    EXPECT_TRUE(sw.isChecked());

    // A change made elsewhere shows after refresh().
    value = false;
    sw.refresh();
    EXPECT_FALSE(sw.isChecked());
}

TEST(PomelixSwitchTest, AnnouncedAsATwoStateControlWithItsLabelShownOrNot) {
    for (const bool showsLabel : {true, false}) {
        SCOPED_TRACE(showsLabel);
        bool value = true;
        PomelixSwitch sw("Lid closed mode", Binding<bool>::to(value),
                         {.small = true, .showsLabel = showsLabel});
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&sw);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::CheckBox);
        EXPECT_EQ(iface->text(QAccessible::Name), "Lid closed mode");
        EXPECT_TRUE(iface->state().checkable);
        EXPECT_TRUE(iface->state().checked);

        // Assistive technologies can flip it too.
        ASSERT_NE(iface->actionInterface(), nullptr);
        iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_FALSE(value);
        EXPECT_FALSE(iface->state().checked);
    }
}

TEST(PomelixSwitchTest, TrackSizesAndKnobEnds) {
    struct Case {
        bool small;
        bool on;
        QSize track;
        qreal knobCentreX;
    } cases[] = {
        {false, false, {32, 19}, 2 + 7.5},
        {false, true, {32, 19}, 32 - 2 - 7.5},
        {true, false, {26, 16}, 2 + 6},
        {true, true, {26, 16}, 26 - 2 - 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "small " << c.small << " on " << c.on);
        bool value = c.on;
        PomelixSwitch sw("Switch", Binding<bool>::to(value), {.small = c.small, .showsLabel = false});
        EXPECT_EQ(sw.sizeHint(), c.track);
        const QImage image = PreviewRenderer::grab(&sw, c.track.width(), 4, ColorScheme::light);
        ASSERT_EQ(image.size(), c.track * 4);
        const int y = image.height() / 2;
        // The knob is white; the track at the other end shows the on or off colour.
        EXPECT_EQ(image.pixel(int(c.knobCentreX * 4), y), qRgb(255, 255, 255));
        const qreal otherEnd = c.on ? 4 : c.track.width() - 4;
        EXPECT_EQ(image.pixel(int(otherEnd * 4), y),
                  (c.on ? Theme::pomelix : Theme::switchOff).resolve(ColorScheme::light).rgb());
    }
}

// On screen the knob's shadow is blurred once and kept; the switch must look exactly like one drawn
// afresh (what a window not shown on screen does), at either end and after the knob moved.
TEST(PomelixSwitchTest, TheKeptKnobShadowMatchesDrawingAfresh) {
    const auto drawn = [](PomelixSwitch &sw, bool onScreen, ColorScheme scheme) {
        return drawnOnWindow(sw, sw.switchStyle().showsLabel ? QSize(200, 24) : sw.sizeHint(), scheme,
                             onScreen);
    };
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const PomelixSwitchStyle style :
             {PomelixSwitchStyle{}, PomelixSwitchStyle{.small = true, .showsLabel = false}}) {
            bool on = true;
            PomelixSwitch sw("Keep the screen on", Binding<bool>::to(on), style);
            for (const bool value : {true, false, true}) {
                SCOPED_TRACE(::testing::Message() << (style.small ? "small, " : "") << (value ? "on" : "off")
                                                  << (scheme == ColorScheme::dark ? ", dark" : ", light"));
                on = value;
                sw.refresh();
                const QImage fresh = drawn(sw, false, scheme);
                EXPECT_EQ(largestDifference(drawn(sw, true, scheme), fresh), 0);
                EXPECT_EQ(largestDifference(drawn(sw, true, scheme), fresh), 0) << "from the kept shadow";
            }
        }
    }
}

// Tabbing to a switch must show where the keyboard is, on either side: a ring in the accent green
// would vanish on the green track of an on switch.
TEST(PomelixSwitchTest, TheFocusRingShowsOnAnOnSwitchAsOnAnOffOne) {
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const bool on : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << (on ? "on" : "off") << (scheme == ColorScheme::dark ? ", dark" : ", light"));
            bool value = on;
            PomelixSwitch sw("Agent", Binding<bool>::to(value), {.showsLabel = false});
            // On the track's top edge, on the bare track away from the knob.
            const QSizeF track = PomelixSwitch::trackSize(false);
            const QPoint edge(on ? 7 : int(track.width()) - 7, 1);
            EXPECT_GE(focusChangeAt(sw, edge, scheme), 48);
        }
    }
}
