/*
 * Tests of WindowCoordinator, which decides when the main window, the tray panel, the tray menu
 * and the tray hint bubble are made, shown, kept or released, on a harness whose clock only moves
 * when a test advances it. Each test builds a Shell, calls start() or launch(), then moves the
 * harness clock by the coordinator's public delay constants and checks which windows exist and are
 * visible, what the model's tab and glyph hold, and what was written to settings. Timing is exact:
 * many checks sit 0.01 s or 0.1 s either side of a delay to pin where it ends. Frame arithmetic is
 * checked through the static fittedFrame and firstFrame.
 */
#include "PelimorUI/shell/WindowCoordinator.h"

#include "PelimorUI/kit/TrayInk.h"
#include "PelimorUI/onboarding/MenuBarHintView.h"
#include "PelimorUI/shell/ApplicationMenu.h"
#include "PelimorUI/shell/MainWindowHost.h"
#include "PelimorUI/shell/MenuPanelHost.h"
#include "PelimorUI/shell/PelimorScene.h"
#include "PelimorUI/shell/TrayPresence.h"
#include "PelimorUI/shell/TrayWhereabouts.h"
#include "PelimorUI/shell/UpdateRelaunch.h"
#include "PelimorUI/window/GeneralTab.h"
#include "PelimorUI/window/MainWindowView.h"
#include "platform/dbus/FakeStatusNotifierItems.h"
#include "tests/app/support/AppHarness.h"
#include "tests/support/PrivateBus.h"

#include <QAction>
#include <QBackingStore>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace pelimor {
namespace {

using testing::AppHarness;

/// A controller on fakes and a coordinator for it, as the application makes them.
struct Shell {
    // Tray defaults to present. The harness is built from the options here, but nothing starts
    // until start() is called, so a test can write settings such as onboardingDone or showInDock
    // first.
    explicit Shell(AppHarness::Options options = {}, bool tray = true) : h(options), tray(tray) {}

    // Each Environment callback captures this and reads the Shell's field when it is called, not
    // when it is built. A test can therefore flip tray, trayIcon or windowManagerReady after
    // start() and the coordinator sees the new value. The Shell must not be moved or copied once
    // started.
    WindowCoordinator &start() {
        AppModel &model = h.start();
        // Any coordinator from an earlier start() is replaced here. The restart test resets it and
        // stops the harness first.
        windows = std::make_unique<WindowCoordinator>(
            model, WindowCoordinator::Environment{
                       .queue = h.services().queue,
                       .defaults = &h.settings(),
                       .trayAvailable = [this] { return tray; },
                       .version = version,
                       .trayIconGeometry = [this] { return trayIcon; },
                       .quit = [this] { ++quits; },
                       .windowManagerReady = [this] { return windowManagerReady; },
                       .clock = h.services().clock,
                   });
        return *windows;
    }
    /// `start()`, then launch and the launch's delayed step.
    WindowCoordinator &launch() {
        // The 0.3 s matches the launch's delayed step: the first test shows no main window at 0.29
        // s and one at 0.3 s.
        start().launch();
        h.advance(0.3);
        return *windows;
    }
    // False, not a crash, while no main window has been made.
    bool mainWindowShown() const { return windows->mainWindow() && windows->mainWindow()->isVisible(); }

    // Declared before windows, so by C++ member order it is destroyed after the coordinator, which
    // holds the model this harness owns.
    AppHarness h;
    bool tray;
    // The running version. UpdateRelaunch compares a remembered version against it, and
    // rememberWindowForRelaunch writes it back.
    std::string version = "1.1 (2)";
    // Empty by default, meaning the tray icon's place is unknown. The hint tests then expect a
    // centred bubble with no pointer.
    QRect trayIcon;
    // Counts calls to the quit callback, so a test can see a quit without the process ending.
    int quits = 0;
    // Read on each poll of the launch's wait for the window manager.
    bool windowManagerReady = true;
    std::unique_ptr<WindowCoordinator> windows;
};

// The window must not exist at 0.29 s and must be up at exactly 0.3 s. Welcome is shown because
// onboardingDone is unset.
TEST(WindowCoordinatorTest, FirstLaunchOpensTheWelcomeOnTheCurrentTabOnlyAfterTheDelay) {
    Shell s;
    WindowCoordinator &windows = s.start();
    windows.launch();
    s.h.advance(0.29);
    EXPECT_EQ(windows.mainWindow(), nullptr);
    s.h.advance(0.01);
    ASSERT_TRUE(s.mainWindowShown());
    EXPECT_TRUE(s.h.model().showingWelcome());
    EXPECT_EQ(s.h.model().settingsTab(), SettingsTab::home);
    EXPECT_FALSE(windows.mainWindow()->windowFlags().testFlag(Qt::Tool)) << "showInDock is on by default";
}

// With onboarding done there is no welcome. The main window opens only when showInDock is true,
// otherwise the application waits in the tray.
TEST(WindowCoordinatorTest, LaterLaunchesOpenTheHomeTabOnlyWithTheTaskbarEntryOn) {
    for (const bool inDock : {false, true}) {
        Shell s;
        s.h.settings().setBool("onboardingDone", true);
        s.h.settings().setBool("showInDock", inDock);
        s.launch();
        EXPECT_EQ(s.mainWindowShown(), inDock) << inDock;
        EXPECT_FALSE(s.h.model().showingWelcome());
    }
}

// Same settings as the hidden case above, but with tray false there would be no way back to the
// application, so the window opens anyway.
TEST(WindowCoordinatorTest, WithoutATrayTheMainWindowAlwaysOpens) {
    Shell s({}, false);
    s.h.settings().setBool("onboardingDone", true);
    s.h.settings().setBool("showInDock", false);
    s.launch();
    ASSERT_TRUE(s.mainWindowShown());
    EXPECT_TRUE(s.windows->mainWindow()->windowFlags().testFlag(Qt::Tool))
        << "without the taskbar entry it is a utility window";
}

// The record holds the agents tab. With "1.0 (1)" its version differs from the running "1.1 (2)",
// which counts as an update and reopens the window on that tab. With an equal version nothing
// opens. Either way launch removes the key, so one record serves one launch at most.
TEST(WindowCoordinatorTest, TheTabOpenAtQuitReopensAfterAnUpdateOnly) {
    for (const bool updated : {false, true}) {
        Shell s;
        s.h.settings().setBool("onboardingDone", true);
        s.h.settings().setBool("showInDock", false);
        UpdateRelaunch::remember(SettingsTab::agents, updated ? "1.0 (1)" : s.version, s.h.settings());
        s.launch();
        EXPECT_EQ(s.mainWindowShown(), updated);
        if (updated) {
            EXPECT_EQ(s.h.model().settingsTab(), SettingsTab::agents);
        }
        EXPECT_FALSE(s.h.settings().contains(UpdateRelaunch::key)) << updated;
    }
}

// The lambda dereferences the stored dictionary directly. That works even before any window exists
// because the first rememberWindowForRelaunch writes a record with an empty tab.
TEST(WindowCoordinatorTest, QuitRecordsTheTabOfAMainWindowThatIsUpAndNotMinimised) {
    Shell s;
    WindowCoordinator &windows = s.start();
    auto recorded = [&] { return s.h.settings().dictionary(UpdateRelaunch::key)->value("tab").toString(); };
    windows.rememberWindowForRelaunch();
    EXPECT_EQ(recorded(), "") << "never opened";
    windows.openSettings(SettingsTab::activity);
    windows.rememberWindowForRelaunch();
    EXPECT_EQ(recorded(), "activity");
    EXPECT_EQ(s.h.settings().dictionary(UpdateRelaunch::key)->value("version").toString(), "1.1 (2)");
    // A minimised window counts as not up, so the record's tab goes back to empty.
    windows.mainWindow()->showMinimized();
    windows.rememberWindowForRelaunch();
    EXPECT_EQ(recorded(), "");
}

// The appStore edition has no lidClosed tab, so asking for it lands on home. The default edition
// keeps the tab.
TEST(WindowCoordinatorTest, TabsTheEditionLacksOpenHome) {
    Shell s(AppHarness::Options{.edition = Edition::appStore});
    s.start().openSettings(SettingsTab::lidClosed);
    EXPECT_EQ(s.h.model().settingsTab(), SettingsTab::home);

    Shell direct;
    direct.start().openSettings(SettingsTab::lidClosed);
    EXPECT_EQ(direct.h.model().settingsTab(), SettingsTab::lidClosed);
}

// Reopen with no window opens on the model's current tab (activity), not on home. A second reopen
// un-minimises the existing window.
TEST(WindowCoordinatorTest, ReopenRestoresAMinimisedWindowOrOpensTheCurrentTab) {
    Shell s;
    WindowCoordinator &windows = s.start();
    s.h.model().setSettingsTab(SettingsTab::activity);
    windows.reopen();
    ASSERT_TRUE(s.mainWindowShown());
    EXPECT_EQ(s.h.model().settingsTab(), SettingsTab::activity);
    windows.mainWindow()->showMinimized();
    windows.reopen();
    EXPECT_FALSE(windows.mainWindow()->isMinimized());
}

// Switching showInDock changes the window kind, shown by the Qt::Tool flag. The window must stay
// visible through each switch. The test gives any delayed part of the switch 0.2 s on the clock
// before checking.
TEST(WindowCoordinatorTest, TurningTheTaskbarEntryOffKeepsAVisibleWindowUp) {
    Shell s;
    WindowCoordinator &windows = s.start();
    windows.openSettings(SettingsTab::home);
    s.h.model().setShowInDock(false);
    s.h.advance(0.2);
    ASSERT_TRUE(s.mainWindowShown());
    EXPECT_TRUE(windows.mainWindow()->windowFlags().testFlag(Qt::Tool));
    s.h.model().setShowInDock(true);
    s.h.advance(0.2);
    EXPECT_TRUE(s.mainWindowShown());
    EXPECT_FALSE(windows.mainWindow()->windowFlags().testFlag(Qt::Tool));
}

// Separators appear as "---" in the dump. Entry 0 is Check for Updates when present, and
// triggering it counts one user check on the updater.
TEST(WindowCoordinatorTest, TheApplicationMenuListsUpdatesOnlyWhenTheCheckerWorks) {
    Shell withChecker;
    EXPECT_EQ(ApplicationMenu::dumpText(withChecker.start().applicationMenu()),
              "Check for Updates…\n---\nSettings…  [cmd-,]\n---\nQuit Pelimor  [cmd-q]");
    withChecker.windows->applicationMenu().actions().constFirst()->trigger();
    EXPECT_EQ(withChecker.h.updater().userChecks, 1);

    // The updater exists but reports itself unavailable, which drops the entry and its separator,
    // same as having no updater at all.
    Shell unavailable;
    unavailable.h.updater().available = false;
    WindowCoordinator &windows = unavailable.start();
    EXPECT_EQ(ApplicationMenu::dumpText(windows.applicationMenu()),
              "Settings…  [cmd-,]\n---\nQuit Pelimor  [cmd-q]");

    Shell none(AppHarness::Options{.withUpdater = false});
    EXPECT_EQ(ApplicationMenu::dumpText(none.start().applicationMenu()),
              "Settings…  [cmd-,]\n---\nQuit Pelimor  [cmd-q]");
}

// No key reaches a tray icon's menu: it lists the same commands without showing keys that do
// nothing there, while the window's menu keeps them.
TEST(WindowCoordinatorTest, TheTrayMenuListsTheSameCommandsWithoutKeys) {
    // Index 2 is Settings because Qt counts separators as actions: 0 is Check for Updates, 1 a
    // separator, 2 Settings.
    Shell s;
    WindowCoordinator &windows = s.start();
    EXPECT_EQ(ApplicationMenu::dumpText(windows.trayMenu()),
              "Check for Updates…\n---\nSettings…\n---\nQuit Pelimor");
    for (const QAction *action : windows.trayMenu().actions()) {
        EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
    }
    EXPECT_EQ(ApplicationMenu::dumpText(windows.applicationMenu()),
              "Check for Updates…\n---\nSettings…  [cmd-,]\n---\nQuit Pelimor  [cmd-q]");
    windows.trayMenu().actions().at(2)->trigger();
    ASSERT_TRUE(s.mainWindowShown());
    EXPECT_EQ(s.h.model().settingsTab(), SettingsTab::general);
    windows.trayMenu().actions().constFirst()->trigger();
    EXPECT_EQ(s.h.updater().userChecks, 1);
}

// The tray menu's "Settings…" is as quick as the panel's button: the window is made while the menu
// is up, and the menu's closing before its item runs (as a menu does when an item is chosen) keeps it.
TEST(WindowCoordinatorTest, TheTrayMenuMakesTheMainWindowAheadAndLetsItGoUnused) {
    // The menu opening starts a timer of mainWindowPreparationDelay. The window appears only when
    // it fires, hidden, already on the general tab that the Settings item opens.
    Shell s;
    WindowCoordinator &windows = s.start();
    QMenu &menu = windows.trayMenu();
    emit menu.aboutToShow();
    s.h.advance(WindowCoordinator::mainWindowPreparationDelay - 0.01);
    EXPECT_EQ(windows.mainWindow(), nullptr) << "the menu's first frame comes first";
    s.h.advance(0.01);
    MainWindowHost *made = windows.mainWindow();
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->isVisible());
    EXPECT_NE(qobject_cast<GeneralTab *>(made->view()->tabView()), nullptr) << "made on the tab it opens";
    // Running pending work lets the hidden window create its backing store at its own size, so
    // showing it later needs no first paint.
    s.h.runPending();
    ASSERT_NE(made->backingStore(), nullptr);
    EXPECT_EQ(made->backingStore()->size(), made->size()) << "its buffer made and drawn in";

    // The hide signal comes before the item's trigger, as in a real menu. The release timer must
    // not discard the prepared window before the trigger shows it.
    emit menu.aboutToHide();
    menu.actions().at(2)->trigger();
    s.h.advance(WindowCoordinator::trayMenuReleaseDelay);
    EXPECT_EQ(windows.mainWindow(), made) << "the window made ahead is the one shown";
    EXPECT_TRUE(s.mainWindowShown());
    EXPECT_EQ(s.h.model().settingsTab(), SettingsTab::general);

    // Closed without a choice: the window goes once the menu has been down a moment, not before.
    Shell unused;
    // Second shell. The model's tab is activity before the menu opens, so the prepared general-tab
    // window must not leave general behind when it is released.
    WindowCoordinator &other = unused.start();
    unused.h.model().setSettingsTab(SettingsTab::activity);
    emit other.trayMenu().aboutToShow();
    unused.h.advance(WindowCoordinator::mainWindowPreparationDelay);
    ASSERT_NE(other.mainWindow(), nullptr);
    emit other.trayMenu().aboutToHide();
    // Just under trayMenuReleaseDelay the window is still kept, leaving room for a late click.
    unused.h.advance(WindowCoordinator::trayMenuReleaseDelay - 0.01);
    EXPECT_NE(other.mainWindow(), nullptr) << "a tray host may report the close before the click";
    unused.h.advance(0.01);
    EXPECT_EQ(other.mainWindow(), nullptr) << "nothing kept while the application waits in the tray";
    EXPECT_EQ(unused.h.model().settingsTab(), SettingsTab::activity) << "the tab chosen before comes back";

    // Closed before the window was due: none is made.
    emit other.trayMenu().aboutToShow();
    emit other.trayMenu().aboutToHide();
    unused.h.advance(WindowCoordinator::mainWindowPreparationDelay + WindowCoordinator::trayMenuReleaseDelay);
    EXPECT_EQ(other.mainWindow(), nullptr);
}

// Opening the panel holds a glyph in the model. The Settings action at index 2 must hide the panel
// and release that glyph as well as opening the window.
TEST(WindowCoordinatorTest, SettingsCommandOpensTheGeneralTabAndClosesThePanel) {
    Shell s;
    WindowCoordinator &windows = s.start();
    windows.togglePanel(QRect(600, 0, 24, 24));
    ASSERT_TRUE(windows.panel()->isVisible());
    EXPECT_TRUE(s.h.model().heldGlyph().has_value()) << "the open panel holds the glyph";
    windows.applicationMenu().actions().at(2)->trigger();
    EXPECT_FALSE(windows.panel()->isVisible());
    EXPECT_FALSE(s.h.model().heldGlyph().has_value());
    ASSERT_TRUE(s.mainWindowShown());
    EXPECT_EQ(s.h.model().settingsTab(), SettingsTab::general);
}

// The panel is lazily created: closePanel on nothing is harmless, and opening the main window does
// not create it.
TEST(WindowCoordinatorTest, ThePanelIsMadeWhenFirstOpenedAndKeptOnceClosed) {
    Shell s;
    WindowCoordinator &windows = s.start();
    EXPECT_EQ(windows.panel(), nullptr);
    windows.closePanel(); // nothing to close yet
    windows.openSettings(SettingsTab::general);
    EXPECT_EQ(windows.panel(), nullptr) << "opening the main window makes no panel";

    const QRect icon(600, 0, 24, 24);
    windows.togglePanel(icon);
    MenuPanelHost *panel = windows.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    // Kept to check that toggling hides and reshows the same native window instead of making a new
    // one.
    const WId window = panel->internalWinId();
    windows.togglePanel(icon);
    EXPECT_FALSE(panel->isVisible());
    // Closing the panel by toggle also releases the held glyph.
    EXPECT_FALSE(s.h.model().heldGlyph().has_value());
    windows.togglePanel(icon);
    EXPECT_EQ(windows.panel(), panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->internalWinId(), window) << "the same window shown again";
}

TEST(WindowCoordinatorTest, LaunchPreparesThePanelWhileWaitingOnlyWithATray) {
    Shell s;
    WindowCoordinator &windows = s.launch();
    // After launch's 0.3 s, a further panelPreparationDelay makes the panel in advance, hidden but
    // with a native window and view, so the first click only shows it.
    s.h.advance(WindowCoordinator::panelPreparationDelay);
    MenuPanelHost *panel = windows.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_NE(panel->internalWinId(), WId{0}) << "its window is made before the first click";
    EXPECT_NE(panel->view(), nullptr);
    EXPECT_FALSE(panel->testAttribute(Qt::WA_DontShowOnScreen)) << "drawn off screen, shown on screen";
    windows.togglePanel(QRect(600, 0, 24, 24));
    EXPECT_EQ(windows.panel(), panel);
    EXPECT_TRUE(panel->isVisible());

    // With no tray there is no icon to click, so no panel is prepared.
    Shell withoutTray({}, false);
    WindowCoordinator &alone = withoutTray.launch();
    withoutTray.h.advance(WindowCoordinator::panelPreparationDelay);
    EXPECT_EQ(alone.panel(), nullptr) << "no icon to click, no panel";
}

TEST(WindowCoordinatorTest, LaunchMakesNoWindowBeforeTheWindowManagerTakesThem) {
    // Through XWayland the compositor's window manager starts a moment after the X server; a window
    // made before it never maps.
    for (const bool onboarded : {false, true}) {
        // Both the welcome path and the tray path are held back while the window manager is not
        // ready.
        SCOPED_TRACE(onboarded ? "into the tray" : "the welcome");
        Shell s;
        s.h.settings().setBool("onboardingDone", onboarded);
        s.h.settings().setBool("showInDock", false);
        s.windowManagerReady = false;
        WindowCoordinator &windows = s.start();
        windows.launch();
        // Two seconds pass with the window manager not ready: neither the main window nor the
        // panel may be made.
        s.h.advance(2);
        EXPECT_EQ(windows.mainWindow(), nullptr);
        EXPECT_EQ(windows.panel(), nullptr);
        s.windowManagerReady = true;
        // One poll interval after readiness the held work runs: the welcome window only when not
        // onboarded, the prepared panel in both cases.
        s.h.advance(WindowCoordinator::windowManagerPoll);
        EXPECT_EQ(s.mainWindowShown(), !onboarded);
        ASSERT_NE(windows.panel(), nullptr);
        EXPECT_NE(windows.panel()->internalWinId(), WId{0});
    }

    // One that never says it is there is given up on in the end.
    Shell s;
    s.windowManagerReady = false;
    WindowCoordinator &windows = s.start();
    windows.launch();
    s.h.advance(WindowCoordinator::windowManagerPatience + 1);
    EXPECT_TRUE(s.mainWindowShown());
}

TEST(WindowCoordinatorTest, TheWaitForTheWindowManagerEndsOnTheClockHoweverLateItsLooksCome) {
    // A busy computer: each look, due a tenth of a second after the last, comes seconds late. The
    // launch's window still shows once the patience has gone by on the clock, and not before.
    const double lateness = 2.5;
    Shell s;
    s.windowManagerReady = false;
    WindowCoordinator &windows = s.start();
    windows.launch();
    // Past the launch's delayed step, so the wait for the window manager has begun.
    s.h.advance(0.3);
    double waited = 0;
    // The clock jumps 2.5 s at a time and only then are pending timers run, so each poll comes
    // late. The loop stops while one more step would still be under the patience. The final step
    // below crosses it, so the window must be up after that step and not at any step before.
    while (waited + lateness < WindowCoordinator::windowManagerPatience) {
        s.h.clock().advance(lateness);
        s.h.runPending();
        waited += lateness;
        ASSERT_FALSE(s.mainWindowShown()) << "given up after " << waited << " s";
    }
    s.h.clock().advance(lateness);
    s.h.runPending();
    EXPECT_TRUE(s.mainWindowShown()) << "still waiting " << waited + lateness << " s in";
}

TEST(WindowCoordinatorTest, ATrayThatAppearsWhileTheHintSaysThereIsNonePointsItAtTheIconOrTakesItAway) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // listed is the watcher's answer (nullopt for no watcher). icon is the geometry the tray
    // reports. title is the hint expected once the tray takes the icon, or none if the hint should
    // simply go.
    const struct {
        const char *name;
        std::optional<bool> listed;
        QRect icon;
        std::optional<std::string> title;
    } cases[] = {
        {"an XEmbed tray docks the icon", std::nullopt, QRect(screen.right() - 40, 0, 24, 24),
         "Pelimor lives up here"},
        {"a watcher lists the icon", true, QRect(), "Pelimor lives in your system tray"},
        {"the tray says nothing of the icon", false, QRect(), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Shell s;
        // The hint starts with no tray present, so it shows the "can't see" advice.
        WindowCoordinator &windows = s.start();
        // No watcher until the tray comes.
        auto items = std::make_shared<platform::FakeStatusNotifierItems>();
        // TrayWhereabouts is given to the coordinator by pointer, so it must outlive every use
        // inside this iteration.
        TrayWhereabouts tray(items);
        windows.setTrayWhereabouts(&tray);
        windows.showMenuBarHint();
        QPointer<MenuBarHintView> advice = qobject_cast<MenuBarHintView *>(windows.hintWindow());
        ASSERT_TRUE(advice && advice->isVisible());
        ASSERT_EQ(advice->findChild<QLabel *>()->text(), "Can't see Pelimor in your system tray?");
        EXPECT_FALSE(windows.trayShown());

        s.h.advance(2);
        // Set only now, so the watcher has no answer until the tray arrives.
        items->answer = c.listed;
        // The lambda captures c by reference; c outlives tray within this iteration.
        tray.setIconGeometry([&] { return c.icon; });
        tray.setTrayPresent(true);
        EXPECT_TRUE(windows.trayShown());
        // After trayTakesIconDelay the advice must be gone. Then either a new hint points at the
        // icon (a reported icon gives "up here", a watcher that lists it gives "in your system
        // tray"), or, when the tray says nothing, no hint shows.
        s.h.advance(WindowCoordinator::trayTakesIconDelay);
        EXPECT_TRUE(!advice || !advice->isVisible()) << "the advice stayed";
        QPointer<MenuBarHintView> now = qobject_cast<MenuBarHintView *>(windows.hintWindow());
        if (c.title) {
            ASSERT_TRUE(now && now->isVisible());
            EXPECT_EQ(now->findChild<QLabel *>()->text().toStdString(), *c.title);
        } else {
            EXPECT_TRUE(!now || !now->isVisible());
        }
    }

    // With no tray still, the advice stays its time.
    Shell s;
    WindowCoordinator &windows = s.start();
    // Constructed with nullopt, so the watcher never answers and the tray never appears.
    TrayWhereabouts tray(std::make_shared<platform::FakeStatusNotifierItems>(std::nullopt));
    windows.setTrayWhereabouts(&tray);
    windows.showMenuBarHint();
    QPointer<QWidget> advice = windows.hintWindow();
    // At 13.9 s the advice is still up, just under the fourteen seconds the centred hint lasts.
    s.h.advance(13.9);
    EXPECT_TRUE(advice && advice->isVisible());
}

// Each way into settings must reuse the window the panel prepared rather than make another, close
// the panel, and land on its own tab: home for the panel's button and for reopen, general for the
// menu.
TEST(WindowCoordinatorTest, ThePanelMakesTheMainWindowAheadAndEveryWayInShowsThatWindow) {
    struct Case {
        const char *way;
        std::function<void(WindowCoordinator &)> open;
        SettingsTab tab;
    };
    const std::vector<Case> cases = {
        {"the panel's button", [](WindowCoordinator &w) { w.openSettings(SettingsTab::home); },
         SettingsTab::home},
        {"the menu's Settings", [](WindowCoordinator &w) { w.applicationMenu().actions().at(2)->trigger(); },
         SettingsTab::general},
        {"a second launch", [](WindowCoordinator &w) { w.reopen(); }, SettingsTab::home},
    };
    for (const Case &c : cases) {
        Shell s;
        WindowCoordinator &windows = s.start();
        windows.togglePanel(QRect(600, 0, 24, 24));
        // The panel's opening starts the preparation timer. Just before it fires no window exists,
        // so the panel's first frame is drawn first.
        s.h.advance(WindowCoordinator::mainWindowPreparationDelay - 0.01);
        EXPECT_EQ(windows.mainWindow(), nullptr) << "the panel's first frame comes first";
        s.h.advance(0.01);
        MainWindowHost *made = windows.mainWindow();
        ASSERT_NE(made, nullptr) << c.way;
        EXPECT_FALSE(made->isVisible());
        EXPECT_TRUE(windows.panel()->isVisible()) << "making it leaves the panel up";
        EXPECT_NE(made->internalWinId(), WId{0});
        EXPECT_FALSE(made->testAttribute(Qt::WA_DontShowOnScreen)) << "drawn off screen, shown on screen";
        // The view is laid out at the window's width before showing, so no relayout is visible.
        EXPECT_EQ(made->view()->width(), made->width()) << "laid out at its size";
        ASSERT_NE(made->backingStore(), nullptr);
        EXPECT_EQ(made->backingStore()->size(), made->size()) << "its buffer made and drawn in";

        c.open(windows);
        // Lets any queued steps of the opening run before checking.
        s.h.runPending();
        EXPECT_EQ(windows.mainWindow(), made) << c.way;
        EXPECT_TRUE(s.mainWindowShown()) << c.way;
        EXPECT_FALSE(windows.panel()->isVisible()) << c.way;
        EXPECT_EQ(s.h.model().settingsTab(), c.tab) << c.way;
    }
}

// Three phases. Panel closed before the timer fires: nothing is made. Closed after: the prepared
// window is dropped. Shown once, then closed: it is kept from then on.
TEST(WindowCoordinatorTest, AMainWindowMadeAheadGoesWhenThePanelClosesWithoutIt) {
    const QRect icon(600, 0, 24, 24);
    Shell s;
    WindowCoordinator &windows = s.start();
    windows.togglePanel(icon);
    windows.togglePanel(icon);
    s.h.advance(WindowCoordinator::mainWindowPreparationDelay);
    EXPECT_EQ(windows.mainWindow(), nullptr) << "the panel closed before the window was made";

    windows.togglePanel(icon);
    s.h.advance(WindowCoordinator::mainWindowPreparationDelay);
    ASSERT_NE(windows.mainWindow(), nullptr);
    windows.togglePanel(icon);
    // The release of the unused window is queued, so pending work must run before it is gone.
    s.h.runPending();
    EXPECT_EQ(windows.mainWindow(), nullptr) << "nothing kept while the application waits in the tray";

    // Once opened, the window is the person's: closing it and then the panel keeps it.
    windows.togglePanel(icon);
    // The window prepared here is then shown by openSettings, which makes it the person's.
    s.h.advance(WindowCoordinator::mainWindowPreparationDelay);
    windows.openSettings(SettingsTab::home);
    MainWindowHost *opened = windows.mainWindow();
    // Closed by the person, but the later panel round must not release it.
    opened->close();
    windows.togglePanel(icon);
    s.h.advance(WindowCoordinator::mainWindowPreparationDelay);
    windows.togglePanel(icon);
    s.h.runPending();
    EXPECT_EQ(windows.mainWindow(), opened);
}

// A known icon on the top or bottom edge gives a 312-pixel bubble kept 8 pixels from the screen's
// right edge with a 4-pixel gap to the icon. A top icon at y 0 of height 24 has bottom() 23, so
// the bubble's y is 23 + 1 + 4 = 28.
TEST(WindowCoordinatorTest, TheHintPointsAtAKnownTrayIconAndClosesAfterEightSeconds) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    struct Case {
        const char *name;
        QRect icon;
        const char *title;
    } const cases[] = {
        {"a tray along the top: under the icon", QRect(screen.right() - 30, screen.top(), 24, 24),
         "Pelimor lives up here"},
        {"a tray along the bottom: above the icon", QRect(screen.right() - 30, screen.bottom() - 23, 24, 24),
         "Pelimor lives down here"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Shell s;
        s.trayIcon = c.icon;
        WindowCoordinator &windows = s.start();
        windows.showMenuBarHint();
        QPointer<QWidget> hint = windows.hintWindow();
        ASSERT_TRUE(hint && hint->isVisible());
        EXPECT_EQ(hint->width(), 312);
        EXPECT_EQ(hint->geometry().right(), screen.right() - 8) << "kept 8 pixels from the edge";
        EXPECT_TRUE(screen.contains(hint->geometry())) << "whole on the screen";
        if (c.icon.top() == screen.top()) {
            EXPECT_EQ(hint->y(), c.icon.bottom() + 1 + 4);
        } else {
            EXPECT_EQ(hint->geometry().bottom(), c.icon.top() - 1 - 4);
        }
        EXPECT_EQ(hint->findChild<QLabel *>()->text(), c.title);
        // The pointing hint lasts eight seconds: up at 7.9 s, gone at 8.0 s.
        s.h.advance(7.9);
        EXPECT_TRUE(hint && hint->isVisible());
        s.h.advance(0.1);
        EXPECT_TRUE(!hint || !hint->isVisible());
    }
}

// Empty trayIcon, so the bubble is centred on the primary screen with the "can't see" text, and
// lasts fourteen seconds.
TEST(WindowCoordinatorTest, WithoutTheIconsPlaceTheHintIsCentredForFourteenSecondsAndItsButtonCloses) {
    Shell s;
    WindowCoordinator &windows = s.start();
    windows.showMenuBarHint();
    QPointer<QWidget> hint = windows.hintWindow();
    ASSERT_TRUE(hint && hint->isVisible());
    EXPECT_EQ(hint->geometry().center(), QGuiApplication::primaryScreen()->geometry().center());
    EXPECT_EQ(hint->findChild<QLabel *>()->text(), "Can't see Pelimor in your system tray?");
    s.h.advance(13.9);
    EXPECT_TRUE(hint && hint->isVisible());
    s.h.advance(0.1);
    EXPECT_TRUE(!hint || !hint->isVisible());

    // Showing a hint while one is up replaces it, so only the newest is visible.
    windows.showMenuBarHint();
    QPointer<QWidget> second = windows.hintWindow();
    windows.showMenuBarHint();
    EXPECT_TRUE(!second || !second->isVisible()) << "the next hint replaces it";
    // The close button is found by its accessible name, and clicking it hides the hint at once.
    auto *dismiss = windows.hintWindow()->findChild<QToolButton *>();
    ASSERT_NE(dismiss, nullptr);
    EXPECT_EQ(dismiss->accessibleName(), "Dismiss");
    dismiss->click();
    EXPECT_FALSE(windows.hintWindow() && windows.hintWindow()->isVisible());
}

// The tray did take the icon, but where it is comes only from the watcher's listing or a click
// recorded in TrayWhereabouts. A listing alone gives an eight-second hint with no pointer. A click
// near the top adds an up pointer beneath it. No listing, or no watcher, keeps the fourteen-second
// "can't see" advice.
TEST(WindowCoordinatorTest, ATrayThatTookTheIconWithoutSayingWhereGetsTheHintThatPelimorLivesThere) {
    using Pointer = MenuBarHintView::Pointer;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const struct {
        const char *name;
        std::optional<bool> listed;
        std::optional<QPoint> click;
        const char *title;
        Pointer pointer;
        double seconds;
    } cases[] = {
        // The offscreen screen keeps no strip for a panel: the bubble knows no place to point at.
        {"listed by the watcher", true, std::nullopt, "Pelimor lives in your system tray", Pointer::none, 8},
        {"listed, and clicked in a bar along the top", true, QPoint(screen.right() - 20, screen.top() + 10),
         "Pelimor lives up here", Pointer::up, 8},
        {"not listed", false, std::nullopt, "Can't see Pelimor in your system tray?", Pointer::none, 14},
        {"no watcher", std::nullopt, std::nullopt, "Can't see Pelimor in your system tray?", Pointer::none,
         14},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Shell s;
        WindowCoordinator &windows = s.start();
        auto items = std::make_shared<platform::FakeStatusNotifierItems>(c.listed);
        TrayWhereabouts tray(items);
        if (c.click) {
            // The click is recorded before the coordinator sees the tray, so the hint can place
            // itself under that point.
            tray.clicked(*c.click);
        }
        windows.setTrayWhereabouts(&tray);
        windows.showMenuBarHint();
        QPointer<MenuBarHintView> hint = qobject_cast<MenuBarHintView *>(windows.hintWindow());
        ASSERT_TRUE(hint && hint->isVisible());
        EXPECT_EQ(hint->findChild<QLabel *>()->text().toStdString(), c.title);
        EXPECT_EQ(hint->pointer(), c.pointer);
        EXPECT_TRUE(screen.contains(hint->geometry()));
        if (c.pointer == Pointer::up) {
            EXPECT_GT(hint->y(), c.click->y()) << "under the place clicked";
        }
        // Each case's lifetime is pinned: still up 0.1 s before it ends, gone at its end.
        s.h.advance(c.seconds - 0.1);
        EXPECT_TRUE(hint && hint->isVisible());
        s.h.advance(0.1);
        EXPECT_TRUE(!hint || !hint->isVisible());
    }
}

TEST(WindowCoordinatorTest, TheHintIsAPopupOfTheMainWindowThatTakesNoFocus) {
    Shell s;
    // launch() shows the welcome here, so the main window exists to be the hint's transient
    // parent.
    WindowCoordinator &windows = s.launch();
    ASSERT_TRUE(s.mainWindowShown());
    windows.showMenuBarHint();
    QWidget *hint = windows.hintWindow();
    ASSERT_TRUE(hint && hint->isVisible());
    // A Wayland compositor floats a tooltip beside its parent window rather than tiling it beside
    // the main window; on X11 no window manager frames it or lists it.
    EXPECT_EQ(hint->windowType(), Qt::ToolTip);
    EXPECT_TRUE(hint->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    ASSERT_NE(hint->windowHandle(), nullptr);
    EXPECT_EQ(hint->windowHandle()->transientParent(), windows.mainWindow()->windowHandle());
}

// The first opening centres the frame on the available area, allowing 4 pixels of rounding.
// Closing the window saves its geometry under "PelimorWindow" in settings.
TEST(WindowCoordinatorTest, TheMainWindowsFrameIsKeptForTheNextLaunch) {
    Shell s;
    WindowCoordinator &windows = s.start();
    windows.openSettings(SettingsTab::home);
    const QRect primary = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((windows.mainWindow()->frameGeometry().center() - primary.center()).manhattanLength(), 4)
        << "centred the first time";
    // Within the smallest size the window allows.
    windows.mainWindow()->setGeometry(QRect(10, 30, 785, 700));
    windows.mainWindow()->close();
    ASSERT_TRUE(s.h.settings().contains("PelimorWindow"));

    // The coordinator is destroyed before the harness stops. The settings survive into the next
    // start(), which must restore the exact geometry.
    s.windows.reset();
    s.h.stop();
    WindowCoordinator &again = s.start();
    again.openSettings(SettingsTab::home);
    EXPECT_EQ(again.mainWindow()->geometry(), QRect(10, 30, 785, 700));
}

// hide() is not a close, so it never quits. A real close quits only when there is no tray, since
// otherwise nothing would reach the application again.
TEST(WindowCoordinatorTest, ClosingTheWindowQuitsOnlyWhereThereIsNoTray) {
    for (const bool tray : {false, true}) {
        SCOPED_TRACE(tray ? "tray" : "no tray");
        Shell s({}, tray);
        WindowCoordinator &windows = s.launch();
        ASSERT_TRUE(s.mainWindowShown());
        // Hiding it for a change of window kind, or minimising it, is no close.
        windows.mainWindow()->hide();
        EXPECT_EQ(s.quits, 0);
        windows.openSettings(SettingsTab::home);
        windows.mainWindow()->close();
        EXPECT_EQ(s.quits, tray ? 0 : 1);
    }
}

// A panel that speaks StatusNotifierItem is restarted, or quits, any number of times while the
// application runs: its watcher comes and goes on the session bus (a private one here), and each
// time it has gone the application behaves as with no tray, so that closing the window quits rather
// than leaving the computer kept awake with no way back.
TEST(WindowCoordinatorTest, AStatusNotifierTrayIsFollowedEachTimeItsWatcherComesAndGoes) {
    // A private session bus; a python-dbusmock template plays the StatusNotifierWatcher, and
    // stopMock ends it to take the tray away.
    testing::PrivateBus bus(platform::BusKind::session);
    const auto startWatcher = [&] {
        const pid_t started = bus.startTemplate(PELIMOR_FIXTURES "/shell/status_notifier_watcher.py",
                                                "org.kde.StatusNotifierWatcher");
        // The panel's host registers with its watcher, which says so.
        platform::BusConnection own = bus.connect();
        // Calls dbusmock's EmitSignal to send StatusNotifierHostRegistered with no arguments, as a
        // panel's host would when it registers.
        EXPECT_TRUE(own.call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                             "org.freedesktop.DBus.Mock", "EmitSignal", "sssav",
                             "org.kde.StatusNotifierWatcher", "StatusNotifierHostRegistered", "", 0))
            << own.lastError();
        return started;
    };
    // The panel is there at launch.
    pid_t watcher = startWatcher();
    Shell s;
    WindowCoordinator &windows = s.start();
    // A named Qt connection to the private bus, kept apart from the process's default session
    // connection. It is dropped only after the inner block has destroyed presence and scene, which
    // use it.
    const QString connectionName = QStringLiteral("pelimor-tray-presence-test");
    QDBusConnection connection =
        QDBusConnection::connectToBus(QString::fromStdString(bus.address()), connectionName);
    ASSERT_TRUE(connection.isConnected());
    {
        // The later questions to a watcher that just came wait on the test's clock, which stands
        // still: every change below is seen as it happens.
        auto presence = std::make_shared<DesktopTrayPresence>(connection, s.h.services().queue);
        const TrayColors colours(DesktopFamily::other);
        // The scene joins the model, the coordinator and the presence watcher, so the watcher's
        // coming and going reaches trayShown. Its own items object never answers, keeping the test
        // on the presence path.
        PelimorScene scene(windows.model(), windows, colours,
                           std::make_shared<platform::FakeStatusNotifierItems>(std::nullopt), presence);
        scene.show();
        const auto trayShownBecomes = [&](bool shown) {
            // Replies from the bus arrive through Qt's real event loop, not the harness clock, so
            // the wait spins that loop for up to ten seconds.
            return QTest::qWaitFor([&] { return windows.trayShown() == shown; }, 10000);
        };
        // The expected number of quits. Only the close made while no watcher is there adds one,
        // giving one quit per round.
        int quits = 0;
        for (int round = 1; round <= 3; ++round) {
            SCOPED_TRACE("the panel's round " + std::to_string(round));
            ASSERT_TRUE(trayShownBecomes(true)) << "the watcher and its host went unseen";
            windows.openSettings(SettingsTab::home);
            windows.mainWindow()->close();
            EXPECT_EQ(s.quits, quits) << "closing the window quit with a tray there";

            // Stopping the watcher must turn trayShown false, after which closing the window
            // quits.
            bus.stopMock(watcher);
            ASSERT_TRUE(trayShownBecomes(false)) << "a tray was still believed there after its watcher went";
            windows.openSettings(SettingsTab::home);
            windows.mainWindow()->close();
            EXPECT_EQ(s.quits, ++quits) << "closing the window left nothing to reach the application by";
            // The watcher restarts for the next round. The pid is replaced so the next stopMock
            // ends the new one.
            if (round < 3) {
                watcher = startWatcher();
            }
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
}

TEST(WindowCoordinatorTest, ARestoredFrameIsFittedIntoTheScreen) {
    // minimum is the smallest frame allowed. Each case moves the frame back inside the available
    // area, shrinking it no further than the screen. For "partly off to the right and below", 1500
    // + 940 runs past 1920, so x becomes 1920 - 940 = 980 and y becomes 1080 - 760 = 320.
    const QRect screen(0, 0, 1920, 1080);
    const QSize minimum(780, 640);
    const struct {
        const char *name;
        QRect frame, expected;
    } cases[] = {
        {"fits: unchanged", {100, 80, 940, 760}, {100, 80, 940, 760}},
        {"partly off to the right and below", {1500, 900, 940, 760}, {980, 320, 940, 760}},
        {"on a screen to the left that is gone", {-2500, 100, 940, 760}, {0, 100, 940, 760}},
        {"above the screen", {200, -400, 940, 760}, {200, 0, 940, 760}},
        {"larger than the screen", {50, 50, 2400, 1600}, {0, 0, 1920, 1080}},
        {"a small screen: the minimum at the top left", {300, 200, 940, 760}, {0, 0, 780, 640}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the "a small screen" case uses a 640 by 480 area. There the 780 by 640 minimum
        // cannot fit, and the frame sits at the minimum from the top left, running past the edge.
        const QRect available = std::string(c.name).starts_with("a small") ? QRect(0, 0, 640, 480) : screen;
        EXPECT_EQ(WindowCoordinator::fittedFrame(c.frame, minimum, available), c.expected);
    }
    // The available area of a screen placed right of another, below a top bar.
    EXPECT_EQ(WindowCoordinator::fittedFrame({3000, 0, 940, 760}, minimum, {1920, 32, 1280, 1024 - 32}),
              QRect(2260, 32, 940, 760));
}

// The window's preferred and minimum sizes for a first opening. Per the cases, the frame is
// horizontally centred: (1366 - 940) / 2 = 213.
TEST(WindowCoordinatorTest, AFirstOpeningLeavesRoomForTheTitleBarOnASmallScreen) {
    const QSize preferred(940, 782);
    const QSize minimum(780, 662);
    const struct {
        QRect available, expected;
    } cases[] = {
        {{0, 0, 1920, 1080}, {490, 149, 940, 782}}, // room to spare: the size it asks for, centred
        {{0, 0, 1366, 768}, {213, 24, 940, 720}},   // it once opened 782 tall, its foot off the screen
        {{0, 27, 1366, 741}, {213, 51, 940, 693}},  // below a top bar
        {{0, 0, 1024, 600}, {42, 0, 940, 662}},     // lower than its minimum: the top stays in view
    };
    for (const auto &c : cases) {
        EXPECT_EQ(WindowCoordinator::firstFrame(preferred, minimum, c.available), c.expected)
            << c.available.height();
    }
}

} // namespace
} // namespace pelimor
