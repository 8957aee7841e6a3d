#include "Pelimor/PelimorApp.h"

#include "Pelimor/SystemAppearance.h"
#include "PelimorApp/AppModel.h"
#include "PelimorApp/AppUpdater.h"
#include "PelimorApp/DescriptorWatch.h"
#include "PelimorUI/kit/TrayInk.h"
#include "PelimorUI/preview/PreviewRenderer.h"
#include "PelimorUI/shell/MainWindowHost.h"
#include "PelimorUI/shell/PelimorScene.h"
#include "PelimorUI/shell/RenderRun.h"
#include "PelimorUI/shell/UpdateRelaunch.h"
#include "PelimorUI/shell/WindowCoordinator.h"
#include "PelimorUI/window/FileDialogs.h"
#include "platform/desktop/PlasmaColors.h"
#include "platform/desktop/XEmbedTrayColors.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>

namespace pelimor {

namespace {

/// `windows` is filled in once the coordinator is made; the updater may ask before that, or after it
/// is gone.
AppUpdater::Desktop updaterDesktop(std::shared_ptr<QPointer<WindowCoordinator>> windows) {
    AppUpdater::Desktop desktop;
    desktop.activateApplication = [windows] {
        WindowCoordinator *coordinator = windows->data();
        if (coordinator && coordinator->mainWindow() && coordinator->mainWindow()->isVisible()) {
            coordinator->mainWindow()->raise();
            coordinator->mainWindow()->activateWindow();
        }
    };
    desktop.applicationHasFocus = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    desktop.openPage = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    desktop.showMessage = [](const std::string &message) {
        auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Pelimor"),
                                    QString::fromStdString(message));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    };
    return desktop;
}

QColor qColor(const platform::RgbColor &colour) {
    return QColor(colour.red, colour.green, colour.blue);
}

} // namespace

PelimorApp::PelimorApp()
    : trayColors_(currentDesktopFamily()), coordinator_(std::make_shared<QPointer<WindowCoordinator>>()),
      updater_(std::make_shared<AppUpdater>(updaterDesktop(coordinator_))) {
    AppServices services = AppServices::linuxDefaults(Edition::direct, QCoreApplication::arguments());
    services.applyAppearance = [this](Appearance appearance) {
        // The tray glyph sits on the desktop's panel, which keeps the desktop's scheme whatever
        // the user chose for Pelimor's windows.
        const ColorScheme desktop = desktopScheme();
        trayColors_.setDesktopScheme(desktop);
        setApplicationColorScheme(appearance == Appearance::system ? desktop
                                                                   : SystemAppearance::resolve(appearance));
    };
    // The desktop's own dialogs need widgets, which the controller's services leave to the views.
    const auto fileDialogs = std::make_shared<FileDialogs>();
    services.saveDialog = fileDialogs;
    services.folderChooser = fileDialogs;
    const std::shared_ptr<MainQueue> queue = services.queue;
    const std::shared_ptr<SettingsStore> defaults = services.settings;
    const std::shared_ptr<Clock> clock = services.clock;
    model_ = std::make_unique<AppModel>(Edition::direct, updater_, std::move(services));
    windows_ = std::make_unique<WindowCoordinator>(
        *model_, WindowCoordinator::Environment{
                     .queue = queue,
                     .defaults = defaults.get(),
                     // Asking Qt whether a tray is available would settle which kind its tray icon
                     // speaks before the scene makes it (see PelimorScene).
                     .trayAvailable = [this] { return scene_ && scene_->trayPresent(); },
                     .version = UpdateRelaunch::currentVersion(),
                     .trayIconGeometry = [this] { return scene_ ? scene_->iconGeometry() : QRect(); },
                     .clock = clock,
                 });
    *coordinator_ = windows_.get();
    delegate_.setWindows(windows_.get());
    // A render run draws its pictures and ends the program; the windows are not launched for it.
    if (PreviewRenderer::request(QCoreApplication::arguments())) {
        model_->applyAppearance();
        RenderRun::runIfRequested(*model_, *windows_);
    } else {
        windows_->launch();
    }
    scene_ = std::make_unique<PelimorScene>(*model_, *windows_, trayColors_);
    // An XEmbed tray is what Qt docks the icon into on X11 (a tray that speaks D-Bus is drawn by
    // the desktop, and says nothing here).
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        xembedTray_ = platform::XEmbedTrayColors::connect([this] { followTray(); });
        if (xembedTray_) {
            xembedTrayWatch_ = std::make_unique<DescriptorWatch>(xembedTray_->fd(),
                                                                 [this] { return xembedTray_->process(); });
        }
    }
    appearanceWatch_ = std::make_unique<SystemAppearanceWatch>([this](std::optional<ColorScheme> portal) {
        // Without a preference of the portal's the style's colours are what is left to go by.
        followDesktopScheme(portal.value_or(SystemAppearance::paletteScheme()));
    });
    followTray();
    scene_->show();
}

ColorScheme PelimorApp::desktopScheme() {
    // Until the portal has signalled a change the desktop is asked each time, as the style's
    // colours may have changed without a word.
    return desktopScheme_ ? *desktopScheme_ : SystemAppearance::current();
}

void PelimorApp::followTray() {
    std::optional<QColor> xembed;
    if (xembedTray_ && xembedTray_->foreground()) {
        xembed = qColor(*xembedTray_->foreground());
    }
    trayColors_.setWord(trayWord(xembed, trayColors_.family(), [] {
        return platform::plasmaPanelColors(platform::kdeConfigFolders(), platform::plasmaDataFolders());
    }));
    if (scene_) {
        scene_->updateIcon();
    }
}

void PelimorApp::followDesktopScheme(ColorScheme scheme) {
    desktopScheme_ = scheme;
    // The windows follow through the controller's own appearance step, which keeps a fixed choice
    // of light or dark as it is; Plasma's panel colours come with its scheme.
    model_->applyAppearance();
    followTray();
}

PelimorApp::~PelimorApp() = default;

} // namespace pelimor
