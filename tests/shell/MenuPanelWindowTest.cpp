// The tray panel's window: closing it never holds up the application's quit, and a panel tall enough
// to scroll is drawn again whole when the desktop switches between light and dark.

#include "PelimorUI/kit/ColorScheme.h"
#include "PelimorUI/panel/MenuView.h"
#include "PelimorUI/shell/MenuPanelHost.h"
#include "tests/app/support/AppHarness.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

namespace pelimor {
namespace {

using testing::AppHarness;

const QRect topIcon(600, 0, 24, 24);

/// Lets the window system's side run: shown windows paint, and what they painted is on the screen.
void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

/// What the screen shows of `window`.
QImage onScreen(QWidget &window) {
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

/// The share of the pixels two pictures of one size differ in.
double changedShare(const QImage &before, const QImage &after) {
    if (before.size() != after.size() || before.isNull()) {
        return 0;
    }
    qint64 changed = 0;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            changed += before.pixel(x, y) != after.pixel(x, y) ? 1 : 0;
        }
    }
    return static_cast<double>(changed) / (static_cast<double>(before.width()) * before.height());
}

TEST(MenuPanelWindowTest, ClosingThePanelHidesItKeepsItsWindowAndNeverHoldsUpTheQuit) {
    AppHarness h;
    AppModel &model = h.start();
    MenuPanelHost panel(model);
    panel.prepare();
    panel.popUp(topIcon);
    ASSERT_TRUE(panel.isVisible());
    const WId window = panel.internalWinId();

    // How Qt closes a popup on a click outside it and how the application's quit closes every window.
    EXPECT_TRUE(panel.close()) << "a refused close stops the quit that closes every window";
    EXPECT_FALSE(panel.isVisible());
    ASSERT_NE(panel.windowHandle(), nullptr);
    EXPECT_NE(panel.windowHandle()->handle(), nullptr) << "its window system window is kept";
    panel.popUp(topIcon);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.internalWinId(), window) << "the same window shown again";

    // The footer's "Quit" with the main window up: the quit closes both and ends the event loop,
    // whichever of the two it comes to first.
    QWidget mainWindow;
    mainWindow.resize(400, 300);
    mainWindow.show();
    panel.popUp(topIcon);
    settle();
    ASSERT_TRUE(panel.isVisible());
    bool forced = false;
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    // Only a way out should the quit be refused; it goes with the test, so it never fires in the
    // next one run in the same process.
    QTimer wayOut;
    wayOut.setSingleShot(true);
    QObject::connect(&wayOut, &QTimer::timeout, [&forced] {
        forced = true;
        QCoreApplication::exit(1);
    });
    wayOut.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(forced) << "the quit was refused";
    EXPECT_FALSE(mainWindow.isVisible());
    EXPECT_FALSE(panel.isVisible());
}

TEST(MenuPanelWindowTest, APanelIsDrawnAgainWholeWhenTheSchemeSwitchesWhetherItScrollsOrNot) {
    for (const bool tall : {false, true}) {
        SCOPED_TRACE(tall ? "tall panel, scrolling" : "short panel");
        AppHarness h;
        AppModel &model = h.start();
        if (tall) {
            // Manual mode until a clock time shows the clock editor, and the notes stack under the
            // options as after a bad day: more than the screen holds.
            model.startManualUntilClock();
            model.setOtherEditionInstalled(true);
            model.setError(AppModel::AppError{
                AppModel::AppError::Source::of(AppModel::AppError::Source::Kind::listener),
                "The hook listener could not start: the port is taken by another program. Agents cannot "
                "reach Pelimor until it starts."});
            h.updater().findPending("2.0 (40)");
        }
        MenuPanelHost panel(model);
        panel.prepare();
        panel.popUp(topIcon);
        settle();
        ASSERT_EQ(panel.view()->scrollArea() != nullptr, tall)
            << panel.view()->contentHeight() << " high on a screen "
            << panel.screen()->availableGeometry().height() << " high";
        const QImage light = onScreen(panel);
        ASSERT_FALSE(light.isNull());

        setApplicationColorScheme(ColorScheme::dark);
        settle();
        const QImage dark = onScreen(panel);
        setApplicationColorScheme(ColorScheme::light);
        settle();
        const QImage back = onScreen(panel);

        // Nearly every pixel of the panel is a background, card or text that changes with the scheme.
        EXPECT_GT(changedShare(light, dark), 0.8) << "the switch to dark left the panel as it was";
        EXPECT_GT(changedShare(dark, back), 0.8) << "the switch back left the panel dark";
        EXPECT_LT(changedShare(light, back), 0.01);
    }
}

} // namespace
} // namespace pelimor
