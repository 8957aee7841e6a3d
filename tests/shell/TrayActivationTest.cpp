// Where a StatusNotifierItem host says its icon was clicked: the position its "Activate" call
// carries, kept from QtDBus's watch of the calls the program receives, taken once, and turned into
// the place the panel opens at; and that the click is on its way until it is delivered.

#include "PelimorUI/shell/TrayActivation.h"
#include "PelimorUI/shell/PelimorScene.h"

#include <QDBusMessage>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

namespace pelimor {
namespace {

QDBusMessage itemCall(const char *interface, const char *member, QList<QVariant> arguments) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral(":1.42"), QStringLiteral("/StatusNotifierItem"),
                                       QString::fromLatin1(interface), QString::fromLatin1(member));
    call.setArguments(arguments);
    return call;
}

TEST(TrayActivationTest, TheActivationsPositionIsKeptForTheActivationThatFollowsOnly) {
    EXPECT_TRUE(TrayActivation::watch()) << "this Qt has the watch of incoming calls";
    TrayActivation::take();

    struct Case {
        const char *name;
        std::vector<QDBusMessage> calls;
        std::optional<QPoint> kept;
        /// Whether an activation is on its way to the icon once the calls came.
        bool underway;
    } const cases[] = {
        {"Activate with a position",
         {itemCall("org.kde.StatusNotifierItem", "Activate", {1210, 12})},
         QPoint(1210, 12),
         true},
        {"the freedesktop name of the interface",
         {itemCall("org.freedesktop.StatusNotifierItem", "Activate", {40, 750})},
         QPoint(40, 750),
         true},
        {"a host that does not know where: the origin",
         {itemCall("org.kde.StatusNotifierItem", "Activate", {0, 0})},
         std::nullopt,
         true},
        {"the menu asked after an activation",
         {
             itemCall("org.kde.StatusNotifierItem", "Activate", {1210, 12}),
             itemCall("org.kde.StatusNotifierItem", "ContextMenu", {1210, 12}),
         },
         std::nullopt,
         false},
        {"a call to something else leaves it",
         {itemCall("org.kde.StatusNotifierItem", "Activate", {300, 4}),
          itemCall("org.freedesktop.DBus.Properties", "Get",
                   {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("IconName")})},
         QPoint(300, 4),
         true},
        {"arguments of the wrong kind, which the item refuses",
         {itemCall("org.kde.StatusNotifierItem", "Activate", {QStringLiteral("1"), QStringLiteral("2")})},
         std::nullopt,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QDBusMessage &call : c.calls) {
            TrayActivation::note(call);
        }
        EXPECT_EQ(TrayActivation::take(), c.kept);
        EXPECT_EQ(TrayActivation::take(), std::nullopt) << "taken once";
        EXPECT_FALSE(TrayActivation::takeUnderway()) << "delivered";

        for (const QDBusMessage &call : c.calls) {
            TrayActivation::note(call);
        }
        EXPECT_EQ(TrayActivation::takeUnderway(), c.underway) << "before the delivery";
        EXPECT_FALSE(TrayActivation::takeUnderway()) << "taken once";
        TrayActivation::take();
    }
}

TEST(TrayActivationTest, ThePanelOpensAtTheIconWhenTheTrayTellsItElseWhereItWasClicked) {
    const QRect icon(1200, 0, 24, 24);
    EXPECT_EQ(PelimorScene::trayAnchor(icon, QPoint(10, 10)), icon);
    EXPECT_EQ(PelimorScene::trayAnchor(QRect(), std::nullopt), QRect());
    // On the offscreen platform the host's pixels are the application's. A click 11 below the top
    // is on an icon across a bar about 23 high: the panel opens under that, not over the bar.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(PelimorScene::trayAnchor(QRect(), screen.topLeft() + QPoint(700, 11)),
              QRect(screen.topLeft() + QPoint(700, 0), QSize(1, 23)));
    EXPECT_EQ(PelimorScene::trayAnchor(QRect(), screen.bottomLeft() + QPoint(40, -10)),
              QRect(screen.bottomLeft() + QPoint(40, -20), QSize(1, 21)));
    EXPECT_EQ(PelimorScene::trayAnchor(QRect(), screen.center()), QRect(screen.center(), QSize(1, 1)))
        << "far from the edges: the point itself";
}

} // namespace
} // namespace pelimor
