// Where the first-run hint aims when a tray took the icon but does not say where it is: at the
// icon's column of the panel the user clicked it in, else at the tray's end of the strip the
// desktop keeps for its panel, else nowhere in particular.

#include "PelimorUI/shell/TrayWhereabouts.h"

#include "platform/dbus/FakeStatusNotifierItems.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace pelimor {
namespace {

using Pointer = MenuBarHintView::Pointer;
using ScreenArea = MenuPanelHost::ScreenArea;

// The second screen sits right of the laptop's 1366 pixels, so its x runs from 1366 to 3285 and a
// point at x −400 lies on neither screen.
const QRect laptop(0, 0, 1366, 768);
const QRect second(1366, 0, 1920, 1080);

// Each screen comes as its whole area and its free area, and the strip a panel reserves is the
// difference between the two. The expected anchor is the last 320 pixels of that strip, for
// example 1366 − 320 = 1046, and the bubble hangs 4 pixels past the strip: 28 + 4 = 32 under a top
// strip, 724 − 4 − 90 = 630 above a bottom one.
TEST(TrayWhereaboutsTest, TheHintAimsAtTheTraysEndOfTheReservedStripOrWhereTheIconWasClicked) {
    const QSize bubble(312, 90);
    struct Case {
        const char *name;
        std::vector<ScreenArea> screens;
        std::optional<QPoint> click;
        Qt::LayoutDirection direction;
        Pointer pointer;
        QRect screen;
        QRect anchor;
        // Where placement puts the 312 by 90 bubble for the aim; it keeps 8 pixels from the
        // screen's edge, so the right-to-left bubble starts at x 8, not 0.
        QRect frame;
    } const cases[] = {
        {"Xfce's panel along the top: under its right end",
         {{laptop, QRect(0, 28, 1366, 740)}},
         std::nullopt,
         Qt::LeftToRight,
         Pointer::up,
         laptop,
         QRect(1046, 0, 320, 28),
         QRect(1046, 32, 312, 90)},
        {"LXQt's or Plasma's panel along the bottom: above its right end",
         {{laptop, QRect(0, 0, 1366, 724)}},
         std::nullopt,
         Qt::LeftToRight,
         Pointer::down,
         laptop,
         QRect(1046, 724, 320, 44),
         QRect(1046, 630, 312, 90)},
        {"a panel at the top and a dock at the bottom: the top one",
         {{laptop, QRect(0, 28, 1366, 692)}},
         std::nullopt,
         Qt::LeftToRight,
         Pointer::up,
         laptop,
         QRect(1046, 0, 320, 28),
         QRect(1046, 32, 312, 90)},
        {"right to left: the bar's last end is its left one",
         {{laptop, QRect(0, 28, 1366, 740)}},
         std::nullopt,
         Qt::RightToLeft,
         Pointer::up,
         laptop,
         QRect(0, 0, 320, 28),
         QRect(8, 32, 312, 90)},
        {"a panel down the left side: beside its foot",
         {{laptop, QRect(48, 0, 1318, 768)}},
         std::nullopt,
         Qt::LeftToRight,
         Pointer::left,
         laptop,
         QRect(0, 448, 48, 320),
         QRect(52, 562, 312, 90)},
        {"nothing reserved on the first screen: the second screen's panel",
         {{laptop, laptop}, {second, QRect(1366, 0, 1920, 1044)}},
         std::nullopt,
         Qt::LeftToRight,
         Pointer::down,
         second,
         QRect(2966, 1044, 320, 36),
         QRect(2966, 950, 312, 90)},
        {"nothing reserved anywhere: no place",
         {{laptop, laptop}, {second, second}},
         std::nullopt,
         Qt::LeftToRight,
         Pointer::none,
         laptop,
         QRect(),
         QRect(527, 339, 312, 90)},
        {"clicked in the bottom panel: the icon's column of it",
         {{laptop, QRect(0, 0, 1366, 724)}},
         QPoint(900, 750),
         Qt::LeftToRight,
         Pointer::down,
         laptop,
         QRect(888, 724, 24, 44),
         QRect(743, 630, 312, 90)},
        {"clicked in a panel that hides itself, near the top: at the click",
         {{laptop, laptop}},
         QPoint(1300, 10),
         Qt::LeftToRight,
         Pointer::up,
         laptop,
         QRect(1288, -2, 24, 24),
         QRect(1046, 26, 312, 90)},
        {"clicked on the second screen's top panel, whatever the first one reserves",
         {{laptop, QRect(0, 0, 1366, 724)}, {second, QRect(1366, 30, 1920, 1050)}},
         QPoint(3000, 15),
         Qt::LeftToRight,
         Pointer::up,
         second,
         QRect(2988, 0, 24, 30),
         QRect(2843, 34, 312, 90)},
        {"a click on no screen counts for nothing",
         {{laptop, QRect(0, 28, 1366, 740)}},
         QPoint(-400, 10),
         Qt::LeftToRight,
         Pointer::up,
         laptop,
         QRect(1046, 0, 320, 28),
         QRect(1046, 32, 312, 90)},
    };
    // A click gives a 24-wide column of the strip centred on it (900 − 12 = 888); with no strip, a
    // 24 by 24 square around it (10 − 12 = −2). With no strip and no click the bubble is centred
    // on the first screen: (1366 − 312) / 2 = 527 and (768 − 90) / 2 = 339.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the aim comes from the tray's whereabouts; the frame is worked out from it
        // separately, as the hint would, so both halves are checked together.
        const MenuBarHintView::Aim aim = TrayWhereabouts::aimAtTray(c.click, c.screens, c.direction);
        EXPECT_EQ(aim.pointer, c.pointer);
        EXPECT_EQ(aim.screen, c.screen);
        EXPECT_EQ(aim.anchor, c.anchor);
        const MenuBarHintView::Placement where =
            MenuBarHintView::placement(aim.pointer, aim.anchor, bubble, aim.screen);
        EXPECT_EQ(where.frame, c.frame);
        EXPECT_TRUE(aim.screen.contains(where.frame)) << "whole on the screen";
        if (c.pointer != Pointer::none) {
            // With a pointer, the bubble must not cover the strip or column it points at.
            EXPECT_FALSE(where.frame.intersects(aim.anchor)) << "clear of the panel";
            // The pointer's tip lies on the anchor, along the edge the bubble points from.
            const bool across = c.pointer == Pointer::up || c.pointer == Pointer::down;
            // where.tip is an offset along the frame's top or bottom edge for up and down, and
            // along its left or right edge for left.
            const int tip = (across ? where.frame.left() : where.frame.top()) + where.tip;
            EXPECT_GE(tip, across ? aim.anchor.left() : aim.anchor.top());
            EXPECT_LE(tip, across ? aim.anchor.right() : aim.anchor.bottom());
        }
    }
}

// A listing by the watcher, or a click the icon received, counts as the icon being taken; a
// missing listing counts only when a click comes with it.
TEST(TrayWhereaboutsTest, ATrayTookTheIconWhenTheWatcherListsItOrTheUserClickedIt) {
    const struct {
        const char *name;
        std::optional<bool> listed;
        std::optional<QPoint> click;
        bool taken;
    } cases[] = {
        {"listed", true, std::nullopt, true},
        {"not listed", false, std::nullopt, false},
        {"no watcher", std::nullopt, std::nullopt, false},
        {"no watcher, but clicked: some tray shows it", std::nullopt, QPoint(10, 10), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The fake's answer stands for the watcher: true or false is its listing, and nullopt
        // means no watcher on the bus.
        TrayWhereabouts tray(std::make_shared<platform::FakeStatusNotifierItems>(c.listed));
        if (c.click) {
            tray.clicked(*c.click);
        }
        EXPECT_EQ(tray.taken(), c.taken);
        EXPECT_EQ(tray.lastClick(), c.click);
    }
    // The offscreen platform, like Wayland, does not say where the pointer is: a click leaves no place.
    TrayWhereabouts tray(std::make_shared<platform::FakeStatusNotifierItems>(false));
    // activated() carries no position, so it records no click.
    tray.activated();
    EXPECT_EQ(tray.lastClick(), std::nullopt);

    // The tray the icon was clicked in goes: with none left, nothing has taken the icon.
    TrayWhereabouts gone(std::make_shared<platform::FakeStatusNotifierItems>(std::nullopt));
    gone.setTrayPresent(true);
    gone.clicked(QPoint(10, 10));
    // Once the tray the click came from is gone, its click is forgotten and no longer counts as a
    // tray taking the icon.
    gone.setTrayPresent(false);
    EXPECT_FALSE(gone.taken());
    EXPECT_EQ(gone.lastClick(), std::nullopt);
}

} // namespace
} // namespace pelimor
