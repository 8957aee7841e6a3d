/*
 * Carries out the render mode the command line asks for and then ends the run through a `finish`
 * callback. Icon modes render and finish at once; the menu dump and the previews wait on a
 * single-shot timer tied to the application object, so they run inside the event loop once the
 * windows exist. For previews of the app-store edition a separate controller and coordinator are
 * built and destroyed again just before finishing. `PreviewWindows` passes the previews' window
 * requests on to a coordinator, which may be null.
 */
#include "PelimorUI/shell/RenderRun.h"

#include "PelimorApp/AppModel.h"
#include "PelimorApp/AppServices.h"
#include "PelimorApp/Clock.h"
#include "PelimorApp/SettingsStore.h"
#include "PelimorUI/kit/ColorScheme.h"
#include "PelimorUI/preview/PreviewRenderer.h"
#include "PelimorUI/shell/ApplicationMenu.h"
#include "PelimorUI/shell/UpdateRelaunch.h"
#include "PelimorUI/shell/WindowCoordinator.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace pelimor {

namespace {

/// The windows as the previews see them: the coordinator's, on a desktop with a tray whatever the
/// render run's own (an offscreen one has none), so the pictures show what most desktops show.
class PreviewWindows final : public WindowRequests {
public:
    explicit PreviewWindows(WindowRequests *windows) : windows_(windows) {}

    // With a null coordinator this and the hint request do nothing.
    void openSettings(SettingsTab tab) override {
        if (windows_) {
            windows_->openSettings(tab);
        }
    }
    void showMenuBarHint() override {
        if (windows_) {
            windows_->showMenuBarHint();
        }
    }
    bool trayShown() const override { return true; }

private:
    WindowRequests *windows_;
};

} // namespace

// QSaveFile writes to a temporary file and only replaces `path` on commit, so a failed open or
// commit leaves any earlier file as it was.
bool RenderRun::dumpMenu(const QMenu &menu, const QString &path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(ApplicationMenu::dumpText(menu).toUtf8());
    return file.commit();
}

bool RenderRun::runIfRequested(AppModel &model, WindowCoordinator &windows) {
    return runIfRequested(model, windows, QCoreApplication::arguments(), [](int status) {
        // Inside the event loop the loop ends and the program returns; before it, the process ends.
        if (QThread::currentThread()->loopLevel() > 0) {
            QCoreApplication::exit(status);
            return;
        }
        std::fflush(nullptr);
        std::exit(status);
    });
}

bool RenderRun::runIfRequested(AppModel &model, WindowCoordinator &windows, const QStringList &arguments,
                               const std::function<void(int)> &finish) {
    // No mode asked for gives nothing, and the false return lets normal startup go on.
    const std::optional<PreviewRenderer::Request> asked = PreviewRenderer::request(arguments);
    if (!asked) {
        return false;
    }
    switch (asked->mode) {
    case PreviewRenderer::Request::Mode::appIcon:
        PreviewRenderer::renderAppIcon(asked->path);
        finish(0);
        return true;
    case PreviewRenderer::Request::Mode::favicon:
        PreviewRenderer::renderFavicon(asked->path);
        finish(0);
        return true;
    case PreviewRenderer::Request::Mode::dumpMenu:
        // `windows` is captured by reference, so the coordinator must outlive the 1500 ms wait;
        // with `qApp` as context the call is dropped if the application object goes first.
        QTimer::singleShot(1500, qApp, [&windows, path = asked->path, finish] {
            dumpMenu(windows.applicationMenu(), path);
            finish(0);
        });
        return true;
    case PreviewRenderer::Request::Mode::previews: {
        setApplicationColorScheme(PreviewRenderer::previewScheme(arguments));
        // Creates the output directory and any missing parents; one that already exists is fine.
        QDir().mkpath(asked->path);
        // The app-store edition's previews come from a controller of that edition, made for them.
        struct AppStore {
            std::shared_ptr<SettingsStore> defaults;
            std::unique_ptr<AppModel> model;
            std::unique_ptr<WindowCoordinator> windows;
        };
        // Held through a shared pointer because the unique pointers make the struct move-only,
        // while the timer's lambda must be copyable.
        auto appStore = std::make_shared<AppStore>();
        if (arguments.contains(QStringLiteral("--as-appstore"))) {
            AppServices services = AppServices::linuxDefaults(Edition::appStore, arguments);
            // The queue is copied out before `services` is moved into the model.
            const std::shared_ptr<MainQueue> queue = services.queue;
            appStore->defaults = services.settings;
            appStore->model = std::make_unique<AppModel>(Edition::appStore, nullptr, std::move(services));
            appStore->windows = std::make_unique<WindowCoordinator>(
                *appStore->model, WindowCoordinator::Environment{
                                      .queue = queue,
                                      .defaults = appStore->defaults.get(),
                                      .trayAvailable = [] { return false; },
                                      .version = UpdateRelaunch::currentVersion(),
                                      .trayIconGeometry = {},
                                  });
        }
        // Without `--as-appstore` the struct stays empty and the coordinator and model passed in
        // are used; both are captured by reference.
        QTimer::singleShot(1000, qApp, [&model, &windows, appStore, arguments, path = asked->path, finish] {
            if (appStore->model) {
                PreviewWindows previewWindows(appStore->windows.get());
                PreviewRenderer::renderPreviews(*appStore->model, &previewWindows, path, arguments,
                                                RealClock().now(), Calendar::current());
            } else {
                PreviewWindows previewWindows(&windows);
                PreviewRenderer::renderPreviews(model, &previewWindows, path, arguments, RealClock().now(),
                                                Calendar::current());
            }
            // The coordinator was built on a reference to the app-store model, so it is destroyed
            // first.
            appStore->windows.reset();
            appStore->model.reset();
            finish(0);
        });
        return true;
    }
    }
    // Reached only for a mode value none of the cases names.
    return false;
}

} // namespace pelimor
