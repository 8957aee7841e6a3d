// The main window opens inside the free area of its screen, title bar included, and the welcome it
// shows on a first start fits a small screen whole.

#include "PelimorUI/kit/PillButton.h"
#include "PelimorUI/onboarding/OnboardingView.h"
#include "PelimorUI/shell/MainWindowHost.h"
#include "PelimorUI/shell/WindowCoordinator.h"
#include "PelimorUI/window/MainWindowView.h"
#include "tests/app/support/AppHarness.h"
#include "tests/support/RenderedImage.h"
#include "tests/support/RendersFolder.h"
#include "tests/support/SettleWidgets.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

// A title bar 28 high with borders of 2: what a window manager such as openbox adds.
const QMargins titled(2, 28, 2, 2);

// Shows the window, off the screen, at `size`.
void showAt(MainWindowHost &host, QSize size) {
    host.setAttribute(Qt::WA_DontShowOnScreen, true);
    host.resize(size);
    host.show();
    settleWidgets();
}

// The welcome the window shows is whole: Done inside the window with the footer's padding below it,
// nothing in the picture of the window blank or cut. The picture is left in `picture` when given.
void expectWelcomeWhole(MainWindowHost &host, QImage *picture = nullptr) {
    OnboardingView *welcome = host.view()->welcome();
    ASSERT_NE(welcome, nullptr);
    const QRect done(welcome->doneButton()->mapTo(&host, QPoint()), welcome->doneButton()->size());
    EXPECT_TRUE(host.rect().contains(done)) << "Done lies inside the window";
    EXPECT_LE(done.bottom() + 14, host.height()) << "with the footer's padding below it";
    const QImage grabbed = host.grab().toImage();
    EXPECT_EQ(blankOrCut(grabbed), "");
    if (picture != nullptr) {
        *picture = grabbed;
    }
}

} // namespace

TEST(MainWindowPlacement, TheWindowAndItsTitleBarLieInsideTheFreeArea) {
    const QSize minimum(780, 540);
    // Two screens side by side, the second lower down with a top panel of 32: its free area starts at
    // y 288.
    const QRect second(1280, 288, 1280, 736);
    const struct {
        const char *name;
        QRect content, available, expected;
    } cases[] = {
        {"inside: unchanged", {1400, 400, 940, 560}, second, {1400, 400, 940, 560}},
        {"the title bar under the panel: moved below it",
         {1400, 288, 940, 560},
         second,
         {1400, 316, 940, 560}},
        {"centred on the screen by its content alone", {1450, 300, 940, 700}, second, {1450, 316, 940, 700}},
        {"too tall for the free area: made smaller, the title bar in view",
         {1400, 290, 940, 785},
         second,
         {1400, 316, 940, 706}},
        {"off the right edge", {2000, 400, 940, 560}, second, {1618, 400, 940, 560}},
        {"on the first screen, a top bar of 27",
         {200, 10, 940, 700},
         {0, 27, 1280, 997},
         {200, 55, 940, 700}},
        {"lower than even its minimum: the title bar stays in view",
         {100, 100, 940, 760},
         {0, 32, 1024, 500},
         {82, 60, 940, 540}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QRect placed = MainWindowHost::placedInside(c.content, titled, minimum, c.available);
        EXPECT_EQ(placed, c.expected);
        const QRect frame = placed.marginsAdded(titled);
        if (c.available.height() >= minimum.height() + titled.top() + titled.bottom()) {
            EXPECT_TRUE(c.available.contains(frame)) << "the frame lies inside the free area";
        } else {
            EXPECT_EQ(frame.top(), c.available.top()) << "the title bar at the top of the free area";
        }
    }
}

TEST(MainWindowPlacement, TheFreeAreaIsTheScreenLessWhatPanelsReserveOnIt) {
    // Two monitors, the second 256 lower; one work area for both says nothing of the second's panel.
    const QRect first(0, 0, 1280, 1024), second(1280, 256, 1280, 768);
    const QRect topOfSecond(1280, 0, 1280, 288); // a strut: 288 from the top of the whole screen
    const struct {
        const char *name;
        QRect screen, available;
        std::vector<QRect> reserved;
        QRect expected;
    } cases[] = {
        {"Qt's free area alone", second, second, {}, second},
        {"the second monitor's top panel", second, second, {topOfSecond}, {1280, 288, 1280, 736}},
        {"a panel on the other monitor is not this one's", first, first, {topOfSecond}, first},
        {"what Qt already knows stays",
         second,
         {1280, 256, 1280, 700},
         {topOfSecond},
         {1280, 288, 1280, 668}},
        {"a dock on the left and a bar at the foot",
         first,
         first,
         {{0, 0, 48, 1024}, {0, 994, 1280, 30}},
         {48, 0, 1232, 994}},
        {"a half-width panel at the top", second, second, {{1600, 0, 640, 288}}, {1280, 288, 1280, 736}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MainWindowHost::freeAreaOf(c.screen, c.available, c.reserved), c.expected);
    }
}

TEST(MainWindowPlacement, TheFirstSizeLeavesRoomForTheTitleBarAndForAPanelNobodyNamed) {
    const QSize preferred(940, 785);
    const QSize minimum(780, 665);
    const struct {
        const char *name;
        QRect screen, available;
        QSize expected;
    } cases[] = {
        {"room to spare", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, {940, 785}},
        {"a panel the platform names", {0, 0, 1366, 768}, {0, 32, 1366, 736}, {940, 688}},
        // Weston, and every Wayland compositor: Qt knows of no panel and the whole screen looks free.
        {"a panel nobody names", {0, 0, 1366, 768}, {0, 0, 1366, 768}, {940, 672}},
        {"a screen lower than the minimum", {0, 0, 1024, 600}, {0, 0, 1024, 600}, {940, 665}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MainWindowHost::firstSize(preferred, minimum, c.screen, c.available), c.expected);
    }
}

// Weston at 1366 × 768: a panel of 32 at the top that Qt does not know of, and a title bar of about
// 30 drawn round the window. The welcome, footer and all, must be on the screen.
TEST(MainWindowPlacement, OnAScreenOf768TheWelcomeFitsWholeBelowAPanelNobodyNamed) {
    const QRect screen(0, 0, 1366, 768);
    const int westonPanel = 32;
    AppHarness h;
    AppModel &model = h.start();
    model.setShowingWelcome(true);
    QMenu menu;
    MainWindowHost host(model, nullptr, menu);
    const int menuHeight = host.menuBar()->isNativeMenuBar() ? 0 : host.menuBar()->sizeHint().height();
    const QSize first = MainWindowHost::firstSize(
        QSize(MainWindowHost::contentWidth, MainWindowHost::contentHeight + menuHeight),
        host.minimumSizeHint(), screen, screen);
    // The coordinator then fits the window into the screen as Qt gives it.
    const QRect frame = WindowCoordinator::firstFrame(first, host.minimumSizeHint(), screen);
    EXPECT_LE(westonPanel + titled.top() + frame.height() + titled.bottom(), screen.height())
        << "a window " << frame.height() << " high runs past the screen's foot";

    showAt(host, frame.size());
    ASSERT_NO_FATAL_FAILURE(expectWelcomeWhole(host));
}

// The welcome on screens down to 1024 × 480. On Wayland, natively or through XWayland, Qt knows of no
// panel and the compositor's title bar is drawn round the window; on X11 the platform names the
// panel's strip. However the window is placed and framed, the whole window, title bar to foot, lies
// inside the area the panel leaves, and the welcome in it shows its footer with Done whole.
TEST(MainWindowPlacement, TheWelcomeFitsWholeOnSmallScreensFrameAndAll) {
    // What weston 10 adds round a window: Qt's own decoration natively, weston's frame through
    // XWayland (measured on screenshots); openbox's is `titled`.
    const QMargins westonNative(3, 30, 3, 3);
    const QMargins westonX(6, 27, 6, 6);
    enum class Placed {
        // The compositor picks a place inside the area its panel leaves.
        byCompositor,
        // The window manager puts the content where the program asked and frames it round that;
        // the program then keeps the frame inside the free area it knows of.
        asAsked,
    };
    const struct {
        const char *name;
        QRect screen, available, workArea;
        QMargins decoration;
        Placed placed;
    } cases[] = {
        {"weston at 1280 x 720, natively",
         {0, 0, 1280, 720},
         {0, 0, 1280, 720},
         {0, 32, 1280, 688},
         westonNative,
         Placed::byCompositor},
        {"weston at 1280 x 720, through XWayland",
         {0, 0, 1280, 720},
         {0, 0, 1280, 720},
         {0, 32, 1280, 688},
         westonX,
         Placed::asAsked},
        {"weston at 1366 x 768, through XWayland",
         {0, 0, 1366, 768},
         {0, 0, 1366, 768},
         {0, 32, 1366, 736},
         westonX,
         Placed::asAsked},
        {"X11 at 1280 x 720, a panel the platform names",
         {0, 0, 1280, 720},
         {0, 32, 1280, 688},
         {0, 32, 1280, 688},
         titled,
         Placed::asAsked},
        {"X11 at 1024 x 600, a bar of 24 at the foot",
         {0, 0, 1024, 600},
         {0, 0, 1024, 576},
         {0, 0, 1024, 576},
         titled,
         Placed::asAsked},
        {"weston at 1024 x 480, natively",
         {0, 0, 1024, 480},
         {0, 0, 1024, 480},
         {0, 32, 1024, 448},
         westonNative,
         Placed::byCompositor},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        AppModel &model = h.start();
        model.setShowingWelcome(true);
        QMenu menu;
        MainWindowHost host(model, nullptr, menu);
        host.fitTo(c.screen, c.available);
        // The coordinator centres the window in the free area the platform gives.
        const QSize minimum = host.minimumSize().expandedTo(host.minimumSizeHint());
        const QRect first = WindowCoordinator::firstFrame(host.size(), minimum, c.available);
        const QRect content =
            c.placed == Placed::byCompositor
                ? MainWindowHost::placedInside(first, c.decoration, minimum, c.workArea)
                : MainWindowHost::placedInside(first.translated(c.decoration.left(), c.decoration.top()),
                                               c.decoration, minimum, c.available);
        const QRect frame = content.marginsAdded(c.decoration);
        EXPECT_TRUE(c.workArea.contains(frame))
            << "the frame runs from " << frame.top() << " to " << frame.bottom() << " of a free area from "
            << c.workArea.top() << " to " << c.workArea.bottom();

        showAt(host, content.size());
        EXPECT_EQ(host.size(), content.size()) << "held larger by its minimum";
        QImage picture;
        ASSERT_NO_FATAL_FAILURE(expectWelcomeWhole(host, &picture));
        picture.save(QString::fromStdString((rendersFolder() / "welcome-on-").string()) +
                     QString::number(c.screen.width()) + "x" + QString::number(c.screen.height()) + ".png");
        host.hide();
    }
}
