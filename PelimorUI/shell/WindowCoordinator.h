#pragma once
// Creates, shows and hides the application's windows: the main window and the tray panel (each made
// on first use, kept when closed; the main window also made ahead while the panel or the tray menu is
// up, and let go again if they close without opening it), and the application menu, in the main
// window's menu bar and, without its keys, as the tray icon's menu. It decides whether the main window
// is listed in the taskbar, opens what a launch should open, and records the open tab for a relaunch
// after an update.
//
// One per process, main thread only. Delayed steps go through the main queue and hold the
// coordinator weakly.

#ifndef Q_MOC_RUN
#include "PelimorApp/MainQueue.h"
#include "PelimorApp/SettingsTab.h"
#include "PelimorUI/kit/WindowRequests.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#endif

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QRect>

class QWidget;

namespace pelimor {

class AppModel;
class Clock;
class MainWindowHost;
class MenuBarHintView;
class MenuPanelHost;
class SettingsStore;
class TrayWhereabouts;

class WindowCoordinator final : public QObject, public WindowRequests {
    Q_OBJECT

public:
    struct Environment {
        std::shared_ptr<MainQueue> queue;
        /// The preferences the controller keeps; the relaunch record lives there too.
        SettingsStore *defaults = nullptr;
        /// Whether the desktop shows tray icons; without one the main window opens at launch.
        std::function<bool()> trayAvailable;
        /// This build's version text, as the relaunch record compares it.
        std::string version;
        /// Where the tray icon is on the screen; empty when the tray does not say.
        std::function<QRect()> trayIconGeometry;
        /// Ends the application; none quits the Qt application.
        std::function<void()> quit;
        /// Whether a compositor blends windows with what lies beneath them; none asks the X server
        /// (a Wayland compositor always does).
        std::function<bool()> compositing;
        /// Whether the window manager takes the application's windows yet; none asks the X server
        /// through XWayland (see platform/desktop/X11WindowManager.h) and takes any other session's
        /// as ready.
        std::function<bool()> windowManagerReady;
        /// The clock the launch's patience with the window manager is measured on; none reads the
        /// system's monotonic clock.
        std::shared_ptr<Clock> clock;
    };

    WindowCoordinator(AppModel &model, Environment environment);
    ~WindowCoordinator() override;

    AppModel &model() const { return model_; }

    /// Right after the controller's start-up: appearance, a render mode if one was asked for, the
    /// taskbar presence, then (0.3 s later) the window the launch should show.
    void launch();
    /// The one way to bring the main window up on `tab` (home when the edition has no such tab).
    void openSettings(SettingsTab tab) override;
    /// Lists the main window in the taskbar when `showInDock` is on; otherwise it is a utility window.
    /// With `reshow`, a visible main window is brought to the front again 0.2 s later.
    void applyDockVisibility(bool reshow);
    /// `frame` moved, and shrunk as far as `minimum` allows, to lie within `available`: a window
    /// restored from a larger or since removed screen comes back whole on the current one.
    static QRect fittedFrame(const QRect &frame, const QSize &minimum, const QRect &available);
    /// Where a window of `size` opens when no frame was saved: centred in `available`, shrunk as
    /// far as `minimum` allows to leave room for the title bar and borders the window manager adds.
    static QRect firstFrame(const QSize &size, const QSize &minimum, const QRect &available);
    /// The desktop activated the application again (a second launch).
    void reopen();
    /// Records the open tab (none unless the main window is up and not minimised).
    void rememberWindowForRelaunch(SettingsStore &defaults);
    void rememberWindowForRelaunch() { rememberWindowForRelaunch(*environment_.defaults); }

    /// Shows the bubble that points at the tray icon, or at the tray's end of the panel when a tray
    /// took the icon without telling its place; centred when neither is known, saying that Pelimor is
    /// in the tray when a tray took it and with advice when none did. It closes itself after 8 s
    /// (14 s with the advice), on its button or for the next one. It is a tooltip-like window that
    /// takes no focus and no room of the windows beside it, and stays out of taskbars.
    void showMenuBarHint() override;
    /// Whether the desktop shows the tray icon.
    bool trayShown() const override;
    /// What the tray icon's scene knows of where the icon is, beyond what the tray tells of its place.
    void setTrayWhereabouts(TrayWhereabouts *tray);
    /// The bubble on screen, if any.
    QWidget *hintWindow() const;

    /// Opens the panel at the tray icon's `anchor`, or closes it when it is open.
    void togglePanel(const QRect &anchor);
    void closePanel();

    /// The commands the main window's menu bar shows, with their keys.
    QMenu &applicationMenu() { return applicationMenu_; }
    /// The same commands in the tray icon's context menu, without keys. While it is up the main
    /// window is made ahead, as for the panel, so that its "Settings…" only shows it.
    QMenu &trayMenu() { return trayMenu_; }
    /// Null until the main window is first opened, or made ahead while the panel is up.
    MainWindowHost *mainWindow() const { return mainWindow_.get(); }
    /// Makes the panel, its view and its window, ready to be shown, if they are not yet. Launch
    /// does it `panelPreparationDelay` seconds in when there is a tray; the first opening otherwise.
    void preparePanel();
    /// Null until the panel is prepared.
    MenuPanelHost *panel() const { return panel_.get(); }

    static constexpr double panelPreparationDelay = 0.5;
    /// How often launch looks again for a window manager that has not started yet, and for how long
    /// at most, in seconds on the clock, before it makes its windows anyway.
    static constexpr double windowManagerPoll = 0.1;
    static constexpr double windowManagerPatience = 10;
    /// Seconds after a tray appears at which a hint that told of no tray is aimed again.
    static constexpr double trayTakesIconDelay = 1.5;
    /// Seconds after the panel opens, past its first frame and before a hand reaches its buttons, at
    /// which the main window is made ahead, unless it exists.
    static constexpr double mainWindowPreparationDelay = 0.15;
    /// Seconds after the tray menu closes at which a window made ahead for it is let go, unless
    /// something asked for it: a tray host may report the menu closed before the click that closed it.
    static constexpr double trayMenuReleaseDelay = 0.5;
    /// Makes the main window without showing it, if it does not exist yet, and posts its layout and
    /// one drawing off screen into its own buffer. The panel's opening does it while the panel is up.
    void prepareMainWindow();

private:
    void present(QWidget *window);
    /// Runs `step` once the window manager takes windows, or once `windowManagerPatience` has gone
    /// by on the clock.
    void whenWindowManagerReady(std::function<void()> step);
    /// Looks again every `windowManagerPoll` until the window manager is there or the clock passes
    /// `deadline` (monotonic seconds).
    void waitForWindowManager(std::function<void()> step, double deadline);
    /// The monotonic clock's seconds.
    double monotonicNow() const;
    /// A tray came or went: a hint that told of no tray points at the icon now, or goes.
    void trayChanged();
    /// What the launch opens: the relaunch's tab, the welcome, or the main window where there is no
    /// tray icon to reach the application by.
    void openLaunchWindow(std::optional<SettingsTab> relaunchTab);
    /// Where the tray icon is on the screen; empty when the tray does not say.
    QRect iconGeometry() const;
    /// Whether the hint can point at the icon: its place is known, or a tray says it took it.
    bool iconKnown() const;
    /// Makes the main window and places it, hidden, if there is none.
    void makeMainWindow();
    /// Lets a window made ahead go again when the panel closes and nothing asked for it.
    void dropPreparedMainWindow();
    void applyWindowKind();
    /// Whether a compositor blends the windows on the application's screen now.
    static bool compositingNow();
    void fillApplicationMenus();
    /// The tray menu opened or closed: the main window is made ahead while it is up.
    void trayMenuShown(bool shown);
    /// Makes and drops a menu bar, so the main window's first one finds the desktop's answer kept.
    void prepareMenuBar();

    AppModel &model_;
    Environment environment_;
    QMenu applicationMenu_;
    QMenu trayMenu_;
    /// Whether the tray menu is up. Tracked from its own signals: a menu the tray host draws itself
    /// (over D-Bus) is never a visible widget here.
    bool trayMenuOpen_ = false;
    /// The tab chosen before a window was made ahead on Settings for the tray menu; set back if
    /// the window goes unused.
    std::optional<SettingsTab> tabBeforeTrayMenu_;
    std::unique_ptr<MenuPanelHost> panel_;
    std::unique_ptr<MainWindowHost> mainWindow_;
    QPointer<MenuBarHintView> hintWindow_;
    QPointer<TrayWhereabouts> tray_;
    /// Whether the main window was ever asked for; until then, one made ahead is not kept.
    bool mainWindowAsked_ = false;
};

} // namespace pelimor
