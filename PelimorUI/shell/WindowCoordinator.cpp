#include "PelimorUI/shell/WindowCoordinator.h"

#include "PelimorApp/AppModel.h"
#include "PelimorApp/Clock.h"
#include "PelimorApp/SettingsStore.h"
#include "PelimorUI/onboarding/MenuBarHintView.h"
#include "PelimorUI/shell/ApplicationMenu.h"
#include "PelimorUI/shell/MainWindowHost.h"
#include "PelimorUI/shell/MenuPanelHost.h"
#include "PelimorUI/shell/TrayWhereabouts.h"
#include "PelimorUI/shell/UpdateRelaunch.h"
#include "platform/desktop/CompositingManager.h"
#include "platform/desktop/X11WindowManager.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QWindow>

#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace pelimor {

namespace {
constexpr const char *frameKey = "PelimorWindow";
} // namespace

WindowCoordinator::WindowCoordinator(AppModel &model, Environment environment)
    : model_(model), environment_(std::move(environment)) {
    QPointer<WindowCoordinator> weak(this);
    model_.onHelperBecameReady = [weak] {
        if (weak) {
            weak->openSettings(SettingsTab::lidClosed);
        }
    };
    model_.onDockVisibilityChanged = [weak] {
        if (weak) {
            weak->applyDockVisibility(true);
        }
    };
    fillApplicationMenus();
    connect(&trayMenu_, &QMenu::aboutToShow, this, [this] { trayMenuShown(true); });
    connect(&trayMenu_, &QMenu::aboutToHide, this, [this] { trayMenuShown(false); });
}

WindowCoordinator::~WindowCoordinator() {
    model_.onHelperBecameReady = nullptr;
    model_.onDockVisibilityChanged = nullptr;
    // The main window's menu bar holds the application menu; let it go before the menu does.
    mainWindow_.reset();
    delete hintWindow_.data();
}

void WindowCoordinator::fillApplicationMenus() {
    QPointer<WindowCoordinator> weak(this);
    ApplicationMenu::Commands commands;
    if (const auto &updater = model_.updater(); updater && updater->isAvailable()) {
        commands.checkForUpdates = [updater] { updater->checkForUpdates(); };
    }
    commands.openSettings = [weak] {
        if (weak) {
            weak->openSettings(SettingsTab::general);
        }
    };
    commands.quit = [] { QCoreApplication::quit(); };
    ApplicationMenu::fill(applicationMenu_, commands, ApplicationMenu::Place::window);
    ApplicationMenu::fill(trayMenu_, commands, ApplicationMenu::Place::tray);
}

void WindowCoordinator::trayMenuShown(bool shown) {
    trayMenuOpen_ = shown;
    QPointer<WindowCoordinator> weak(this);
    if (shown) {
        if (mainWindow_) {
            return;
        }
        // As for the panel: after the menu's own first frame, and before a hand reaches "Settings…".
        environment_.queue->after(mainWindowPreparationDelay, [weak] {
            if (weak && weak->trayMenuOpen_ && !weak->mainWindow_) {
                // The menu's way in is "Settings…": the window is made on that tab, so that the
                // click only shows it. The tab before comes back if the window goes unused.
                weak->tabBeforeTrayMenu_ = weak->model_.settingsTab();
                weak->model_.setSettingsTab(SettingsTab::general);
                weak->prepareMainWindow();
            }
        });
        return;
    }
    environment_.queue->after(trayMenuReleaseDelay, [weak] {
        if (weak) {
            weak->dropPreparedMainWindow();
        }
    });
}

void WindowCoordinator::launch() {
    model_.applyAppearance();
    applyDockVisibility(false);
    const std::optional<SettingsTab> relaunchTab =
        UpdateRelaunch::consume(environment_.version, *environment_.defaults);
    QPointer<WindowCoordinator> weak(this);
    environment_.queue->after(0.3, [weak, relaunchTab] {
        if (weak) {
            weak->whenWindowManagerReady([weak, relaunchTab] {
                if (weak) {
                    weak->openLaunchWindow(relaunchTab);
                }
            });
        }
    });
    // The panel is made while the application waits, so the first click on the icon only shows it.
    environment_.queue->after(panelPreparationDelay, [weak] {
        if (!weak) {
            return;
        }
        weak->whenWindowManagerReady([weak] {
            if (weak && weak->trayShown()) {
                weak->preparePanel();
                weak->prepareMenuBar();
            }
        });
    });
}

void WindowCoordinator::whenWindowManagerReady(std::function<void()> step) {
    waitForWindowManager(std::move(step), monotonicNow() + windowManagerPatience);
}

void WindowCoordinator::waitForWindowManager(std::function<void()> step, double deadline) {
    bool ready = true;
    if (environment_.windowManagerReady) {
        ready = environment_.windowManagerReady();
    } else if (QGuiApplication::platformName() == QLatin1String("xcb") && MenuPanelHost::isFloatingWindow()) {
        ready = platform::x11WindowManagerRunning().value_or(true);
    }
    // The patience is on the clock, not a count of looks: on a busy computer each look comes late,
    // and counted ones would keep the launch's window back many times longer than meant.
    if (ready || monotonicNow() >= deadline) {
        step();
        return;
    }
    QPointer<WindowCoordinator> weak(this);
    environment_.queue->after(windowManagerPoll, [weak, step = std::move(step), deadline]() mutable {
        if (weak) {
            weak->waitForWindowManager(std::move(step), deadline);
        }
    });
}

double WindowCoordinator::monotonicNow() const {
    if (environment_.clock) {
        return environment_.clock->monotonic();
    }
    return RealClock().monotonic();
}

void WindowCoordinator::openLaunchWindow(std::optional<SettingsTab> relaunchTab) {
    if (model_.onboardingDone()) {
        if (relaunchTab) {
            openSettings(*relaunchTab);
        } else if (model_.showInDock()) {
            openSettings(SettingsTab::home);
        }
    } else {
        model_.setShowingWelcome(true);
        openSettings(model_.settingsTab());
    }
    // Without a tray icon the main window is the only way in.
    if (!trayShown() && !(mainWindow_ && mainWindow_->isVisible())) {
        openSettings(model_.settingsTab());
    }
}

void WindowCoordinator::prepareMenuBar() {
    if (mainWindow_) {
        return;
    }
    // The first menu bar a process makes asks the desktop, over the session bus, whether it shows
    // window menus in a bar of its own; the answer is kept. Asked while the application waits, the
    // main window's first opening does not wait for it.
    QMenuBar bar;
    (void)bar.isNativeMenuBar();
}

void WindowCoordinator::openSettings(SettingsTab tab) {
    // Asked for: a window made ahead for the panel's button stays when the panel closes below.
    mainWindowAsked_ = true;
    tabBeforeTrayMenu_.reset();
    closePanel();
    const std::vector<SettingsTab> tabs = model_.sidebarTabs();
    if (std::find(tabs.begin(), tabs.end(), tab) == tabs.end()) {
        tab = SettingsTab::home;
    }
    model_.setSettingsTab(tab);
    makeMainWindow();
    present(mainWindow_.get());
}

void WindowCoordinator::makeMainWindow() {
    if (mainWindow_) {
        return;
    }
    mainWindow_ = std::make_unique<MainWindowHost>(model_, this, applicationMenu_);
    applyWindowKind();
    // The frame is kept across launches; without a usable saved one the window is centred.
    const std::optional<QVariant> frame = environment_.defaults->value(frameKey);
    if (!frame || !mainWindow_->restoreGeometry(frame->toByteArray())) {
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            // The layout's minimum: the window's own is only set once the layout first runs.
            const QSize minimum = mainWindow_->minimumSize().expandedTo(mainWindow_->minimumSizeHint());
            mainWindow_->setGeometry(firstFrame(mainWindow_->size(), minimum, screen->availableGeometry()));
        }
    } else if (!(mainWindow_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        // The saved frame may come from a larger screen, or one no longer attached.
        const QRect restored = mainWindow_->geometry();
        const QScreen *screen = QGuiApplication::screenAt(restored.center());
        if (screen == nullptr) {
            screen = QGuiApplication::primaryScreen();
        }
        if (screen != nullptr) {
            mainWindow_->setGeometry(
                fittedFrame(restored, mainWindow_->minimumSize(), screen->availableGeometry()));
        }
    }
    connect(mainWindow_.get(), &MainWindowHost::hidden, this,
            [this] { environment_.defaults->setValue(frameKey, mainWindow_->saveGeometry()); });
    // Without a tray icon the window is the application's only presence: closing it quits, so
    // that nothing keeps the computer awake unseen with no way back but another launch.
    connect(mainWindow_.get(), &MainWindowHost::closed, this, [this] {
        if (trayShown()) {
            return;
        }
        environment_.quit ? environment_.quit() : QCoreApplication::quit();
    });
}

void WindowCoordinator::prepareMainWindow() {
    if (mainWindow_) {
        return;
    }
    makeMainWindow();
    mainWindow_->ensurePolished();
    (void)mainWindow_->winId();
    // The drawing in a step of its own, so that a click on the panel in between is not held up by
    // both.
    QPointer<WindowCoordinator> weak(this);
    QPointer<MainWindowHost> made(mainWindow_.get());
    environment_.queue->post([weak, made] {
        if (!weak || !made || made->isVisible()) {
            return;
        }
        // Laid out and drawn once off screen, as the panel is, into the window's own buffer (the
        // one the X server shares): the first opening then finds its layouts done, its texts
        // shaped, its fonts loaded and its glyphs drawn, and the buffer's pages already written,
        // the slowest part of a first frame; it only shows the window and paints it. The buffer is
        // held while the panel is up and goes with the window if the panel closes without it.
        made->setAttribute(Qt::WA_DontShowOnScreen, true);
        if (QBackingStore *store = made->backingStore()) {
            const QRect whole = made->rect();
            store->resize(whole.size());
            store->beginPaint(whole);
            if (QPaintDevice *device = store->paintDevice()) {
                made->render(device);
            }
            store->endPaint();
        }
        made->setAttribute(Qt::WA_DontShowOnScreen, false);
    });
}

void WindowCoordinator::dropPreparedMainWindow() {
    // Still wanted while the other way to it (the panel or the tray menu) is up.
    if (!mainWindow_ || mainWindowAsked_ || mainWindow_->isVisible() || trayMenuOpen_ ||
        (panel_ && panel_->isVisible())) {
        return;
    }
    mainWindow_.reset();
    if (tabBeforeTrayMenu_) {
        model_.setSettingsTab(*tabBeforeTrayMenu_);
        tabBeforeTrayMenu_.reset();
    }
#ifdef __GLIBC__
    // The window's widgets and the drawing leave free pages through the heap; an application
    // back in the tray gives them back.
    malloc_trim(0);
#endif
}

QRect WindowCoordinator::fittedFrame(const QRect &frame, const QSize &minimum, const QRect &available) {
    const QSize size = frame.size().boundedTo(available.size()).expandedTo(minimum);
    // Wider or taller than the screen even at its smallest: its top left corner stays in view.
    const auto place = [](int at, int extent, int start, int room) {
        return std::max(start, std::min(at, start + room - extent));
    };
    return {QPoint(place(frame.x(), size.width(), available.x(), available.width()),
                   place(frame.y(), size.height(), available.y(), available.height())),
            size};
}

QRect WindowCoordinator::firstFrame(const QSize &size, const QSize &minimum, const QRect &available) {
    // The title bar and borders are unknown until the window is shown; without this room a
    // 1366x768 screen cut off the window's foot at its first opening.
    constexpr int decorationRoom = 48;
    const QSize room = (available.size() - QSize(decorationRoom, decorationRoom)).expandedTo(QSize(0, 0));
    QRect frame(QPoint(), size.boundedTo(room).expandedTo(minimum));
    frame.moveCenter(available.center());
    return fittedFrame(frame, minimum, available);
}

void WindowCoordinator::present(QWidget *window) {
    if (!window) {
        return;
    }
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void WindowCoordinator::applyWindowKind() {
    // A utility window stays out of the taskbar and the window switcher.
    const bool tool = !model_.showInDock();
    if (mainWindow_->windowFlags().testFlag(Qt::Tool) != tool) {
        mainWindow_->setWindowFlag(Qt::Tool, tool);
    }
}

void WindowCoordinator::applyDockVisibility(bool reshow) {
    if (!mainWindow_) {
        return;
    }
    const bool visible = mainWindow_->isVisible();
    // Changing a window's kind hides it; a visible one comes back.
    applyWindowKind();
    if (!visible) {
        return;
    }
    if (!reshow) {
        mainWindow_->show();
        return;
    }
    mainWindow_->show();
    QPointer<WindowCoordinator> weak(this);
    environment_.queue->after(0.2, [weak] {
        if (weak && weak->mainWindow_ && weak->mainWindow_->isVisible()) {
            weak->present(weak->mainWindow_.get());
        }
    });
}

void WindowCoordinator::reopen() {
    mainWindowAsked_ = true;
    closePanel();
    if (mainWindow_) {
        present(mainWindow_.get());
    } else {
        openSettings(model_.settingsTab());
    }
}

void WindowCoordinator::rememberWindowForRelaunch(SettingsStore &defaults) {
    std::optional<SettingsTab> tab;
    if (mainWindow_ && mainWindow_->isVisible() && !mainWindow_->isMinimized()) {
        tab = model_.settingsTab();
    }
    UpdateRelaunch::remember(tab, environment_.version, defaults);
}

void WindowCoordinator::togglePanel(const QRect &anchor) {
    if (panel_ && panel_->isVisible()) {
        panel_->hide();
        return;
    }
    preparePanel();
    panel_->popUp(anchor);
    if (!mainWindow_) {
        // The panel's button is the common way to the main window, and a hand takes longer to reach
        // it than the window takes to make: made while the panel is up, after the panel's own first
        // frame, the window only has to be shown. Dropped again if the panel closes without it.
        QPointer<WindowCoordinator> weak(this);
        environment_.queue->after(mainWindowPreparationDelay, [weak] {
            if (weak && weak->panel_ && weak->panel_->isVisible()) {
                weak->prepareMainWindow();
            }
        });
    }
}

void WindowCoordinator::preparePanel() {
    if (!panel_) {
        panel_ = std::make_unique<MenuPanelHost>(model_, this);
        connect(panel_.get(), &MenuPanelHost::closed, this, [this] {
            // Not from inside the panel's hiding, and only once the button that closed it, if it
            // opens the main window, has done so.
            QPointer<WindowCoordinator> weak(this);
            environment_.queue->post([weak] {
                if (weak) {
                    weak->dropPreparedMainWindow();
                }
            });
        });
    }
    panel_->prepare();
}

void WindowCoordinator::closePanel() {
    if (panel_ && panel_->isVisible()) {
        panel_->hide();
    }
}

bool WindowCoordinator::trayShown() const {
    if (tray_) {
        return tray_->trayPresent();
    }
    return environment_.trayAvailable && environment_.trayAvailable();
}

QWidget *WindowCoordinator::hintWindow() const {
    return hintWindow_.data();
}

void WindowCoordinator::setTrayWhereabouts(TrayWhereabouts *tray) {
    if (tray_) {
        disconnect(tray_, nullptr, this, nullptr);
    }
    tray_ = tray;
    if (tray_) {
        connect(tray_, &TrayWhereabouts::trayChanged, this, &WindowCoordinator::trayChanged);
    }
}

void WindowCoordinator::trayChanged() {
    if (!hintWindow_ || hintWindow_->inTray() || !trayShown()) {
        return;
    }
    // The tray takes the icon a moment after it appears: an XEmbed tray docks it, one that speaks
    // StatusNotifierItem lists it once it has read it. The hint is aimed again after that.
    QPointer<WindowCoordinator> weak(this);
    QPointer<MenuBarHintView> shown(hintWindow_.data());
    environment_.queue->after(trayTakesIconDelay, [weak, shown] {
        if (!weak || !shown || shown != weak->hintWindow_ || !weak->trayShown()) {
            return;
        }
        if (weak->iconKnown()) {
            weak->showMenuBarHint();
        } else {
            shown->close();
            shown->deleteLater();
        }
    });
}

QRect WindowCoordinator::iconGeometry() const {
    if (tray_) {
        return tray_->iconGeometry();
    }
    return environment_.trayIconGeometry ? environment_.trayIconGeometry() : QRect();
}

bool WindowCoordinator::iconKnown() const {
    return MenuBarHintView::aim(iconGeometry()).pointer != MenuBarHintView::Pointer::none ||
           (tray_ && tray_->taken());
}

void WindowCoordinator::showMenuBarHint() {
    if (hintWindow_) {
        hintWindow_->close();
        hintWindow_->deleteLater();
    }
    using Pointer = MenuBarHintView::Pointer;
    // An XEmbed tray tells where it docked the icon; one that speaks StatusNotifierItem only that it
    // took it.
    MenuBarHintView::Aim aim = MenuBarHintView::aim(iconGeometry());
    bool inTray = aim.pointer != Pointer::none;
    if (!inTray && tray_ && tray_->taken()) {
        inTray = true;
        aim = TrayWhereabouts::aimAtTray(tray_->lastClick());
    }
    QWidget *above = mainWindow_ && mainWindow_->isVisible() ? mainWindow_.get() : nullptr;
    const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    // A Wayland client cannot place a window on the screen, only a popup beside its own window: the
    // bubble without a pointer is centred on the main window, where it is shown anyway.
    if (wayland && above != nullptr && aim.pointer == Pointer::none) {
        aim.screen = above->frameGeometry();
    }
    const bool composited = environment_.compositing ? environment_.compositing() : compositingNow();

    QPointer<WindowCoordinator> weak(this);
    auto *hint = new MenuBarHintView(
        {.pointer = aim.pointer,
         .inTray = inTray,
         .surface = composited ? MenuBarHintView::Surface::translucent : MenuBarHintView::Surface::shaped},
        [weak] {
            if (weak && weak->hintWindow_) {
                weak->hintWindow_->close();
                weak->hintWindow_->deleteLater();
            }
        });
    // A tooltip's kind: on X11 a window the window manager leaves alone (no frame, no focus, no place
    // in a taskbar or pager, never tiled), on Wayland a popup of the main window that the compositor
    // floats beside it instead of giving it half the main window's room.
    hint->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    hint->setAttribute(Qt::WA_ShowWithoutActivating);
    if (above != nullptr) {
        (void)hint->winId();
        if (QWindow *window = hint->windowHandle()) {
            window->setTransientParent(above->windowHandle());
        }
    }
    hint->place(aim.anchor, aim.screen);
    hint->show();
    hintWindow_ = hint;
    QPointer<MenuBarHintView> shown(hint);
    // The advice takes longer to read.
    environment_.queue->after(inTray ? 8 : 14, [shown] {
        if (shown) {
            shown->close();
            shown->deleteLater();
        }
    });
}

bool WindowCoordinator::compositingNow() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        // Wayland compositors blend every window; an offscreen platform draws into images.
        return true;
    }
    return platform::x11CompositingManagerRunning().value_or(false);
}

} // namespace pelimor
