// When the tray panel, a window of its own in a Wayland session, closes as the focus leaves it: at
// once where the compositor focuses a window when it is clicked; where the focus follows the
// pointer (sway), only once the pointer has stayed out of it for a moment, since crossing another
// window on the way from the tray takes the focus away too. Escape closes it either way.

#include "PelimorUI/shell/MenuPanelHost.h"
#include "PelimorUI/shell/TrayActivation.h"
#include "platform/desktop/SwayWindowFocus.h"
#include "tests/app/support/AppHarness.h"
#include "tests/app/support/FakeClock.h"
#include "tests/app/support/FakeMainQueue.h"
#include "tests/support/PrivateBus.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusMessage>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace pelimor {
namespace {

using testing::AppHarness;
using testing::FakeClock;
using testing::FakeMainQueue;
using testing::ScopedEnvironment;

const QRect topIcon(600, 0, 24, 24);
constexpr double grace = MenuPanelHost::pointerGrace;

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

/// A Wayland session, with sway's socket named or not, and the panel open and focused over another
/// window of the test's.
struct OpenPanel {
    explicit OpenPanel(bool sway)
        : wayland("WAYLAND_DISPLAY", "wayland-pelimor-test"),
          swaySocket("SWAYSOCK",
                     sway ? std::optional<std::string>("/nonexistent/sway-ipc.sock") : std::nullopt),
          queue(std::make_shared<FakeMainQueue>(std::make_shared<FakeClock>(Date{1'772'614'800}))),
          panel(h.start(), nullptr, queue) {
        elsewhere.resize(300, 200);
        elsewhere.show();
        settle();
        panel.prepare();
        panel.popUp(topIcon);
        QApplication::setActiveWindow(&panel);
        settle();
    }
    /// The compositor gives the focus to the other window.
    void focusLeaves() {
        QApplication::setActiveWindow(&elsewhere);
        settle();
    }
    void focusComesBack() {
        QApplication::setActiveWindow(&panel);
        settle();
    }
    void pointer(QEvent::Type type) {
        QEvent event(type);
        QCoreApplication::sendEvent(&panel, &event);
    }
    /// The window system says the pointer came in at `at` (panel coordinates), and no more.
    void pointerSaidIn(QPoint at = QPoint(40, 40)) {
        QEnterEvent enter(at, at, panel.mapToGlobal(at));
        QCoreApplication::sendEvent(&panel, &enter);
    }
    /// A hand brings the pointer in: it comes in and moves on over the panel.
    void pointerComesIn() {
        pointerSaidIn();
        const QPoint on(60, 50);
        QMouseEvent move(QEvent::MouseMove, on, on, panel.mapToGlobal(on), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(panel.windowHandle(), &move);
    }

    ScopedEnvironment wayland;
    ScopedEnvironment swaySocket;
    AppHarness h;
    std::shared_ptr<FakeMainQueue> queue;
    QWidget elsewhere;
    MenuPanelHost panel;
};

TEST(MenuPanelFocusTest, WhereTheCompositorFocusesOnClickThePanelClosesAsTheFocusLeaves) {
    OpenPanel open(false);
    ASSERT_TRUE(open.panel.isVisible());
    ASSERT_TRUE(open.panel.isActiveWindow());
    open.focusLeaves();
    EXPECT_FALSE(open.panel.isVisible());
}

TEST(MenuPanelFocusTest, WhereTheFocusFollowsThePointerThePanelWaitsForIt) {
    struct Case {
        const char *name;
        /// What happens within the wait, after the focus left with the pointer outside.
        std::function<void(OpenPanel &)> meanwhile;
        bool staysOpen;
    } const cases[] = {
        {"the pointer never comes", [](OpenPanel &) {}, false},
        {"the pointer comes in and the compositor gives the focus back",
         [](OpenPanel &o) {
             o.pointerComesIn();
             o.focusComesBack();
         },
         true},
        {"the pointer comes in, but the focus stays elsewhere", [](OpenPanel &o) { o.pointerComesIn(); },
         true},
        {"the pointer passes through and leaves again",
         [](OpenPanel &o) {
             o.pointerComesIn();
             o.pointer(QEvent::Leave);
         },
         false},
        {"the window system says the pointer came in, and it never moves there",
         [](OpenPanel &o) { o.pointerSaidIn(); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OpenPanel open(true);
        ASSERT_TRUE(open.panel.isActiveWindow());
        open.focusLeaves();
        EXPECT_TRUE(open.panel.isVisible()) << "closed as the pointer crossed another window";
        open.queue->advance(grace / 2);
        c.meanwhile(open);
        open.queue->advance(grace);
        EXPECT_EQ(open.panel.isVisible(), c.staysOpen);
    }
}

TEST(MenuPanelFocusTest, WhereTheFocusFollowsThePointerThePanelClosesOnceThePointerStaysAwayFromIt) {
    OpenPanel open(true);
    // Reached and used: the pointer is in, the focus with the panel.
    open.pointerComesIn();
    open.queue->advance(5 * grace);
    ASSERT_TRUE(open.panel.isVisible());
    // The user goes to another window: the focus follows the pointer there; the click comes after.
    open.pointer(QEvent::Leave);
    open.focusLeaves();
    open.queue->advance(grace * 0.9);
    EXPECT_TRUE(open.panel.isVisible());
    open.queue->advance(grace * 0.2);
    EXPECT_FALSE(open.panel.isVisible()) << "stayed open once the pointer was away";

    // The focus taken away while the pointer rests on the panel (the keyboard went elsewhere): the
    // wait starts when the pointer leaves.
    open.panel.popUp(topIcon);
    open.focusComesBack();
    open.pointerComesIn();
    open.focusLeaves();
    open.queue->advance(5 * grace);
    EXPECT_TRUE(open.panel.isVisible());
    open.pointer(QEvent::Leave);
    open.queue->advance(grace * 1.1);
    EXPECT_FALSE(open.panel.isVisible());

    // A wait left from a closed opening never closes the next one.
    open.panel.popUp(topIcon);
    open.focusComesBack();
    open.focusLeaves();
    open.panel.hide();
    open.panel.popUp(topIcon);
    open.focusComesBack();
    open.queue->advance(grace * 1.1);
    EXPECT_TRUE(open.panel.isVisible());
}

TEST(MenuPanelFocusTest, AClickOnTheIconOnItsWayAsThePointerWaitEndsClosesThePanelForGood) {
    // The panel used, then left for the tray icon across another window, which takes the focus; the
    // click on the icon reaches the application as the wait for the pointer runs out. QtDBus shows
    // the call to the watch first and hands it to the icon a step later, after the wait's end.
    const QDBusMessage activate = [] {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral(":1.42"), QStringLiteral("/StatusNotifierItem"),
            QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
        call.setArguments({1012, 11});
        return call;
    }();
    TrayActivation::take();
    /// What the scene does as the activation is delivered: the icon's click opens or closes the panel.
    const auto delivered = [](OpenPanel &o) {
        TrayActivation::take();
        if (o.panel.isVisible()) {
            o.panel.hide();
        } else {
            o.panel.popUp(topIcon);
        }
    };
    {
        OpenPanel open(true);
        open.pointerComesIn();
        open.pointer(QEvent::Leave);
        open.focusLeaves();
        open.queue->advance(grace * 0.9);
        TrayActivation::note(activate);
        open.queue->advance(grace * 0.2);
        EXPECT_TRUE(open.panel.isVisible()) << "closed with the click that closes it on its way";
        delivered(open);
        EXPECT_FALSE(open.panel.isVisible()) << "the click meant to close the panel opened it again";
        open.queue->advance(grace * 3);
        EXPECT_FALSE(open.panel.isVisible());
    }
    {
        // A call the watch saw but that never reaches the icon holds the panel one wait longer.
        OpenPanel open(true);
        open.focusLeaves();
        TrayActivation::note(activate);
        open.queue->advance(grace * 1.1);
        EXPECT_TRUE(open.panel.isVisible());
        open.queue->advance(grace);
        EXPECT_FALSE(open.panel.isVisible());
    }
    {
        // Delivered within the wait, the click closes the panel then, and the next one opens it.
        OpenPanel open(true);
        open.focusLeaves();
        TrayActivation::note(activate);
        delivered(open);
        EXPECT_FALSE(open.panel.isVisible());
        open.queue->advance(grace * 1.1);
        TrayActivation::note(activate);
        delivered(open);
        EXPECT_TRUE(open.panel.isVisible());
    }
}

TEST(MenuPanelFocusTest, APanelMappedWhereThePointerWasLastSeenClosesOnceTheFocusGoesElsewhere) {
    // Through XWayland: the panel was used, closed with the icon on the compositor's bar and opened
    // again. Mapped where the X server last saw the pointer, it is told the pointer came in, though
    // the pointer is on the bar and goes on to a native window, which the X server never sees.
    OpenPanel open(true);
    open.pointerComesIn();
    open.pointer(QEvent::Leave);
    open.panel.hide();
    open.panel.popUp(topIcon);
    open.focusComesBack();
    open.pointerSaidIn();
    open.focusLeaves();
    open.queue->advance(grace * 1.1);
    EXPECT_FALSE(open.panel.isVisible()) << "stayed open for a pointer that only the X server placed in it";

    // Once the pointer moves over it, it is there.
    open.panel.popUp(topIcon);
    open.focusComesBack();
    open.pointerSaidIn();
    open.focusLeaves();
    open.queue->advance(grace / 2);
    open.pointerComesIn();
    open.queue->advance(grace * 2);
    EXPECT_TRUE(open.panel.isVisible());
}

TEST(MenuPanelFocusTest, WhereSwaySaysAnotherProgramHasTheFocusThePanelClosesThoughQtHoldsItActive) {
    // Qt's Wayland plugin, busy while the focus came to the panel and went on to the terminal,
    // reports the panel active and never inactive again.
    const platform::FocusedWindow panelItself{QCoreApplication::applicationPid(),
                                              "studio.marblequiver.pelimor"};
    const platform::FocusedWindow terminal{QCoreApplication::applicationPid() + 1, "foot"};
    struct Case {
        const char *name;
        std::function<void(OpenPanel &)> steps;
        bool staysOpen;
    } const cases[] = {
        {"sway speaks as the pointer leaves",
         [&](OpenPanel &o) {
             o.pointerComesIn();
             o.panel.compositorFocused(terminal);
             o.pointer(QEvent::Leave);
         },
         false},
        {"the pointer leaves before sway speaks",
         [&](OpenPanel &o) {
             o.pointerComesIn();
             o.pointer(QEvent::Leave);
             o.panel.compositorFocused(terminal);
         },
         false},
        {"Qt reports the activation after sway said the focus went on",
         [&](OpenPanel &o) {
             o.focusLeaves();
             o.panel.compositorFocused(terminal);
             o.focusComesBack();
         },
         false},
        {"the pointer only crossed the terminal and comes in",
         [&](OpenPanel &o) {
             o.panel.compositorFocused(terminal);
             o.queue->advance(grace / 2);
             o.panel.compositorFocused(panelItself);
             o.pointerComesIn();
         },
         true},
        {"sway names the panel by its application id alone",
         [&](OpenPanel &o) {
             o.panel.compositorFocused({0, "studio.marblequiver.pelimor"});
             o.panel.compositorFocused(terminal);
         },
         false},
    };
    const QString desktopFileName = QGuiApplication::desktopFileName();
    QGuiApplication::setDesktopFileName("studio.marblequiver.pelimor");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OpenPanel open(true);
        open.panel.compositorFocused(panelItself);
        c.steps(open);
        open.queue->advance(grace * 1.1);
        EXPECT_EQ(open.panel.isVisible(), c.staysOpen);
    }

    // Where sway never named a window of this program since the panel opened (in a sandbox it sees
    // another process), its word that another has the focus is not taken: Qt's alone counts.
    OpenPanel open(true);
    open.pointerComesIn();
    open.pointer(QEvent::Leave);
    open.panel.compositorFocused(terminal);
    open.queue->advance(grace * 2);
    EXPECT_TRUE(open.panel.isVisible());
    open.focusLeaves();
    open.queue->advance(grace * 1.1);
    EXPECT_FALSE(open.panel.isVisible());
    QGuiApplication::setDesktopFileName(desktopFileName);
}

TEST(MenuPanelFocusTest, EscapeClosesThePanelWhetherAWindowOfItsOwnOrAPopup) {
    for (const bool wayland : {true, false}) {
        SCOPED_TRACE(wayland ? "a window of its own" : "a popup");
        ScopedEnvironment session(
            "WAYLAND_DISPLAY", wayland ? std::optional<std::string>("wayland-pelimor-test") : std::nullopt);
        ScopedEnvironment type("XDG_SESSION_TYPE", std::nullopt);
        AppHarness h;
        MenuPanelHost panel(h.start());
        panel.prepare();
        panel.popUp(topIcon);
        settle();
        ASSERT_TRUE(panel.isVisible());
        ASSERT_EQ(panel.isWindow() && panel.windowType() == Qt::Window, wayland);
        QTest::keyClick(&panel, Qt::Key_Escape);
        EXPECT_FALSE(panel.isVisible());
    }
}

} // namespace
} // namespace pelimor
