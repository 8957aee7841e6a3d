// Where the tray panel and the first-run hint open: next to the tray icon on whichever edge of the
// screen the tray sits, inside the area the desktop's panels leave free, and at the pointer when the
// tray does not tell where its icon is.

#include "PelimorUI/onboarding/MenuBarHintView.h"
#include "PelimorUI/shell/MenuPanelHost.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>

#include <vector>

namespace pelimor {
namespace {

using ScreenArea = MenuPanelHost::ScreenArea;

/// How far apart two rectangles are (0 when they touch or overlap), along x and y together.
int distance(const QRect &a, const QRect &b) {
    const int dx = std::max({0, a.left() - b.right() - 1, b.left() - a.right() - 1});
    const int dy = std::max({0, a.top() - b.bottom() - 1, b.top() - a.bottom() - 1});
    return dx + dy;
}

// 1366×768 with a 30-pixel panel reserved along each edge in turn, as tint2 and trayer reserve them.
const QRect laptop(0, 0, 1366, 768);
const ScreenArea bottomStrip{laptop, QRect(0, 0, 1366, 738)};
const ScreenArea topStrip{laptop, QRect(0, 30, 1366, 738)};
const ScreenArea leftStrip{laptop, QRect(30, 0, 1336, 768)};
const ScreenArea rightStrip{laptop, QRect(0, 0, 1336, 768)};
const ScreenArea nothingReserved{laptop, laptop};

TEST(MenuPanelPlacementTest, ThePanelOpensNextToTheIconOnTheTraysEdgeInsideTheFreeArea) {
    const QSize panel(340, 500);
    // A second screen to the right of the laptop's, 2732×1536 at scale 2 (1366×768 in Qt's units of
    // the window system here taken as pixels), with its tray along the top.
    const ScreenArea wide{QRect(1366, 0, 2732, 1536), QRect(1366, 36, 2732, 1500)};
    struct Case {
        const char *name;
        std::vector<ScreenArea> screens;
        QRect icon;
        QPoint pointer;
        QSize size;
        QRect frame;
        Qt::Edge kept;
    } const cases[] = {
        {"icon in a reserved bottom strip, bottom right",
         {bottomStrip},
         QRect(1330, 741, 24, 24),
         {},
         panel,
         QRect(1018, 237, 340, 500),
         Qt::BottomEdge},
        {"icon in a reserved bottom strip, bottom left",
         {bottomStrip},
         QRect(2, 741, 24, 24),
         {},
         panel,
         QRect(8, 237, 340, 500),
         Qt::BottomEdge},
        {"icon in a reserved top strip",
         {topStrip},
         QRect(1300, 3, 24, 24),
         {},
         panel,
         QRect(1018, 31, 340, 500),
         Qt::TopEdge},
        {"icon in the middle of a reserved top strip",
         {topStrip},
         QRect(600, 3, 24, 24),
         {},
         panel,
         QRect(441, 31, 340, 500),
         Qt::TopEdge},
        {"icon in a reserved left strip",
         {leftStrip},
         QRect(3, 600, 24, 24),
         {},
         panel,
         QRect(31, 260, 340, 500),
         Qt::TopEdge},
        {"icon in a reserved right strip",
         {rightStrip},
         QRect(1339, 100, 24, 24),
         {},
         panel,
         QRect(995, 8, 340, 500),
         Qt::TopEdge},
        {"icon along a top tray that reserves nothing",
         {nothingReserved},
         QRect(1300, 0, 24, 24),
         {},
         panel,
         QRect(1018, 28, 340, 500),
         Qt::TopEdge},
        {"icon along a bottom tray that reserves nothing",
         {nothingReserved},
         QRect(700, 744, 24, 24),
         {},
         panel,
         QRect(541, 240, 340, 500),
         Qt::BottomEdge},
        {"no icon geometry, clicked at the bottom",
         {bottomStrip},
         QRect(),
         QPoint(1340, 752),
         panel,
         QRect(1018, 238, 340, 500),
         Qt::BottomEdge},
        {"no icon geometry, clicked at the top",
         {topStrip},
         QRect(),
         QPoint(40, 12),
         panel,
         QRect(8, 30, 340, 500),
         Qt::TopEdge},
        {"no icon geometry, clicked at the left",
         {leftStrip},
         QRect(),
         QPoint(15, 700),
         panel,
         QRect(30, 260, 340, 500),
         Qt::TopEdge},
        {"no icon geometry, clicked at the right",
         {rightStrip},
         QRect(),
         QPoint(1350, 384),
         panel,
         QRect(996, 134, 340, 500),
         Qt::TopEdge},
        {"no icon geometry, clicked on a bottom tray that reserves nothing",
         {nothingReserved},
         QRect(),
         QPoint(1200, 760),
         panel,
         QRect(1018, 256, 340, 500),
         Qt::BottomEdge},
        {"small screen: a panel taller than the room is kept on it, no taller than it",
         {{QRect(0, 0, 1280, 720), QRect(0, 0, 1280, 690)}},
         QRect(1240, 693, 24, 24),
         {},
         QSize(340, 900),
         QRect(932, 0, 340, 690),
         Qt::BottomEdge},
        {"small screen under a top tray",
         {{QRect(0, 0, 1280, 720), QRect(0, 30, 1280, 690)}},
         QRect(1240, 3, 24, 24),
         {},
         QSize(340, 680),
         QRect(932, 31, 340, 680),
         Qt::TopEdge},
        {"two screens: the icon on the second one",
         {bottomStrip, wide},
         QRect(3900, 6, 24, 24),
         {},
         panel,
         QRect(3741, 36, 340, 500),
         Qt::TopEdge},
        {"two screens: the icon on the first one",
         {bottomStrip, wide},
         QRect(1330, 741, 24, 24),
         {},
         panel,
         QRect(1018, 237, 340, 500),
         Qt::BottomEdge},
        {"two screens: a click in the second one's top strip",
         {bottomStrip, wide},
         QRect(),
         QPoint(2000, 20),
         panel,
         QRect(1830, 36, 340, 500),
         Qt::TopEdge},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MenuPanelHost::Placement where = MenuPanelHost::placement(c.icon, c.pointer, c.size, c.screens);
        EXPECT_EQ(where.frame, c.frame);
        EXPECT_EQ(where.kept, c.kept);
        // What every case is about, whatever the figures.
        const QRect at = c.icon.isEmpty() ? QRect(c.pointer, QSize(1, 1)) : c.icon;
        const auto screen = std::find_if(c.screens.begin(), c.screens.end(),
                                         [&](const ScreenArea &s) { return s.geometry.intersects(at); });
        const QRect free = screen != c.screens.end() ? screen->available : c.screens.back().available;
        EXPECT_TRUE(free.contains(where.frame)) << "inside the free area";
        EXPECT_FALSE(where.frame.intersects(at)) << "beside the icon, never over it";
        if (c.size.height() < free.height() - 40) {
            // At most the reserved strip's width away, for a click deep inside it.
            EXPECT_LE(distance(where.frame, at), 30) << "next to the icon";
        }
    }
}

TEST(MenuPanelPlacementTest, TheTraysEdgeIsTheReservedStripItLiesInElseTheNearestScreenEdge) {
    struct Case {
        ScreenArea screen;
        QRect at;
        Qt::Edge edge;
    } const cases[] = {
        // Near the left end of a bottom strip the icon is closer to the left edge, but lies in the
        // strip the bottom panel reserved.
        {bottomStrip, QRect(1, 741, 24, 24), Qt::BottomEdge},
        {topStrip, QRect(1340, 3, 24, 24), Qt::TopEdge},
        {leftStrip, QRect(3, 740, 24, 24), Qt::LeftEdge},
        {rightStrip, QRect(1339, 3, 24, 24), Qt::RightEdge},
        {nothingReserved, QRect(600, 1, 24, 24), Qt::TopEdge},
        // In a corner of a bar that reserves nothing, closer to the side than to the top.
        {nothingReserved, QRect(1342, 4, 24, 24), Qt::TopEdge},
        {nothingReserved, QRect(1, 740, 24, 24), Qt::BottomEdge},
        {nothingReserved, QRect(1341, 400, 24, 24), Qt::RightEdge},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MenuPanelHost::trayEdge(c.at, c.screen), c.edge) << c.at.x() << "," << c.at.y();
    }
}

TEST(MenuPanelPlacementTest, WithNeitherTheIconNorThePointerThePanelOpensAtTheTraysSide) {
    // A tray that tells nothing, in a session whose pointer position is stale: the panel opens
    // where the desktop keeps its tray, never at an old pointer position.
    const QSize panel(340, 500);
    struct Case {
        const char *name;
        std::vector<ScreenArea> screens;
        QRect frame;
        Qt::Edge kept;
    } const cases[] = {
        {"a top bar reserving its strip (GNOME's): under its right end",
         {topStrip},
         QRect(1018, 34, 340, 500),
         Qt::TopEdge},
        {"a bottom bar: above its right end", {bottomStrip}, QRect(1018, 234, 340, 500), Qt::BottomEdge},
        {"a left bar: beside its bottom end", {leftStrip}, QRect(34, 260, 340, 500), Qt::TopEdge},
        {"nothing reserved: the top right corner", {nothingReserved}, QRect(1018, 5, 340, 500), Qt::TopEdge},
        {"two screens: the first one's bar",
         {topStrip, {QRect(1366, 0, 1920, 1080), QRect(1366, 0, 1920, 1050)}},
         QRect(1018, 34, 340, 500),
         Qt::TopEdge},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MenuPanelHost::Placement where =
            MenuPanelHost::placement(QRect(), std::nullopt, panel, c.screens);
        EXPECT_EQ(where.frame, c.frame);
        EXPECT_EQ(where.kept, c.kept);
        EXPECT_TRUE(c.screens.front().available.contains(where.frame));
    }
}

TEST(MenuPanelPlacementTest, APanelTallerThanTheRoomUnderATopIconStaysOnTheScreen) {
    // A 1366x768 screen with the tray along its top: the panel does not fit under the icon and
    // there is no room above it; it once opened above the icon, at y = -748.
    struct Case {
        int height;
        QRect frame;
    } const cases[] = {
        {700, QRect(1018, 28, 340, 700)}, {748, QRect(1018, 20, 340, 748)}, {900, QRect(1018, 0, 340, 768)}};
    for (const Case &c : cases) {
        EXPECT_EQ(
            MenuPanelHost::placement(QRect(1300, 0, 24, 24), {}, QSize(340, c.height), {nothingReserved})
                .frame,
            c.frame)
            << c.height;
    }
    // Along a bottom tray it stays above the icon, never pushed past the screen's top.
    EXPECT_EQ(
        MenuPanelHost::placement(QRect(1300, 744, 24, 24), {}, QSize(340, 760), {nothingReserved}).frame,
        QRect(1018, 0, 340, 760));
}

TEST(MenuPanelPlacementTest, TheHintPointsAtATopTrayFromBelowAndAtABottomOneFromAbove) {
    using Pointer = MenuBarHintView::Pointer;
    const QSize bubble(312, 90);
    const QRect second(1366, 0, 2732, 1536);
    struct Case {
        const char *name;
        std::vector<QRect> screens;
        QRect icon;
        Pointer pointer;
        QRect frame;
        int tip;
    } const cases[] = {
        {"top tray, right end", {laptop}, QRect(1300, 3, 24, 24), Pointer::up, QRect(1046, 31, 312, 90), 265},
        {"top tray, middle", {laptop}, QRect(600, 3, 24, 24), Pointer::up, QRect(455, 31, 312, 90), 156},
        {"bottom tray, last place by the corner (tint2's)",
         {laptop},
         QRect(1336, 741, 24, 24),
         Pointer::down,
         QRect(1046, 647, 312, 90),
         298},
        {"bottom tray, left end",
         {laptop},
         QRect(12, 741, 24, 24),
         Pointer::down,
         QRect(8, 647, 312, 90),
         15},
        {"bottom tray, middle",
         {laptop},
         QRect(700, 741, 24, 24),
         Pointer::down,
         QRect(555, 647, 312, 90),
         156},
        {"top tray of the second screen",
         {laptop, second},
         QRect(4000, 6, 24, 24),
         Pointer::up,
         QRect(3778, 34, 312, 90),
         233},
        {"bottom tray of the second screen",
         {laptop, second},
         QRect(2000, 1509, 24, 24),
         Pointer::down,
         QRect(1855, 1415, 312, 90),
         156},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MenuBarHintView::Aim aim = MenuBarHintView::aim(c.icon, c.screens);
        EXPECT_EQ(aim.pointer, c.pointer);
        const MenuBarHintView::Placement where =
            MenuBarHintView::placement(aim.pointer, c.icon, bubble, aim.screen);
        EXPECT_EQ(where.frame, c.frame);
        EXPECT_EQ(where.tip, c.tip);
        EXPECT_TRUE(aim.screen.contains(where.frame)) << "whole on the screen";
        EXPECT_FALSE(where.frame.intersects(c.icon));
        const int tipX = where.frame.left() + where.tip;
        EXPECT_TRUE(tipX >= c.icon.left() && tipX <= c.icon.right())
            << "the pointer on the icon, at " << tipX;
        if (c.pointer == Pointer::up) {
            EXPECT_EQ(where.frame.top(), c.icon.bottom() + 1 + 4);
        } else {
            EXPECT_EQ(where.frame.bottom(), c.icon.top() - 1 - 4);
        }
    }

    // Without a place for the icon, or with one on no screen, the bubble is centred on the first
    // screen without a pointer.
    for (const QRect &icon : {QRect(), QRect(-500, -500, 24, 24)}) {
        const MenuBarHintView::Aim aim = MenuBarHintView::aim(icon, {laptop, second});
        EXPECT_EQ(aim.pointer, Pointer::none);
        EXPECT_EQ(aim.screen, laptop);
        EXPECT_EQ(MenuBarHintView::placement(aim.pointer, icon, bubble, aim.screen).frame.center(),
                  laptop.center());
    }
}

TEST(MenuPanelPlacementTest, TheHintsWordsAndPointerFollowWhereItIs) {
    using Pointer = MenuBarHintView::Pointer;
    EXPECT_EQ(MenuBarHintView::titleText(Pointer::up), "Pelimor lives up here");
    EXPECT_EQ(MenuBarHintView::titleText(Pointer::down), "Pelimor lives down here");
    EXPECT_EQ(MenuBarHintView::titleText(Pointer::none), "Can't see Pelimor in your system tray?");
    EXPECT_EQ(MenuBarHintView::bodyText(Pointer::up), MenuBarHintView::bodyText(Pointer::down));

    // Above a bottom tray's icon near the right end of the screen: the pointer is drawn at the
    // bottom, under the icon, not at the bubble's middle.
    const QRect icon(1330, 741, 24, 24);
    MenuBarHintView hint(Pointer::down, [] {});
    hint.place(icon, laptop);
    ASSERT_EQ(hint.findChild<QLabel *>()->text(), "Pelimor lives down here");
    EXPECT_EQ(hint.geometry().bottom(), icon.top() - 1 - 4);
    QImage picture(hint.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    hint.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    const int pointerRow = hint.height() - 6 - 3; // inside the 8-pixel pointer, near its tip
    auto filled = [&](int x) { return qAlpha(picture.pixel(x, pointerRow)) > 128; };
    EXPECT_TRUE(filled(hint.tip()));
    EXPECT_FALSE(filled(hint.width() / 2)) << "no pointer at the middle";
    EXPECT_TRUE(qAlpha(picture.pixel(hint.width() / 2, 6 + 3)) > 128) << "the bubble's top is its body";
    EXPECT_FALSE(qAlpha(picture.pixel(hint.width() / 2, 2)) > 128) << "nothing above the bubble";
}

} // namespace
} // namespace pelimor
