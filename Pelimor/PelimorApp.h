#pragma once
// The running application: the delegate, the update checker, the controller and the window
// coordinator, made in that order, then the tray icon.

#include "Pelimor/PelimorAppDelegate.h"

#include "PelimorUI/kit/ColorScheme.h"
#include "PelimorUI/kit/TrayInk.h"

#include <QPointer>
#include <memory>
#include <optional>

namespace pelimor {

class AppModel;
class AppUpdater;
class DescriptorWatch;
class PelimorScene;
class SystemAppearanceWatch;
class WindowCoordinator;

namespace platform {
class XEmbedTrayColors;
}

class PelimorApp {
public:
    PelimorApp();
    ~PelimorApp();

    PelimorApp(const PelimorApp &) = delete;
    PelimorApp &operator=(const PelimorApp &) = delete;

    PelimorAppDelegate &delegate() { return delegate_; }

private:
    /// The desktop's scheme: the last the portal signalled, else as the desktop answers now.
    ColorScheme desktopScheme();
    /// Reads what the desktop tells of its tray again and draws the icon for it.
    void followTray();
    /// The desktop changed its scheme: the glyph, and the windows while they match the desktop.
    void followDesktopScheme(ColorScheme scheme);

    PelimorAppDelegate delegate_;
    std::optional<ColorScheme> desktopScheme_;
    // What is known of the tray the icon sits in; the scene draws the glyph from it.
    TrayColors trayColors_;
    // The coordinator as the update checker's desktop reaches it: it is made after the checker.
    std::shared_ptr<QPointer<WindowCoordinator>> coordinator_;
    std::shared_ptr<AppUpdater> updater_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<WindowCoordinator> windows_;
    std::unique_ptr<PelimorScene> scene_;
    std::unique_ptr<SystemAppearanceWatch> appearanceWatch_;
    std::unique_ptr<platform::XEmbedTrayColors> xembedTray_;
    std::unique_ptr<DescriptorWatch> xembedTrayWatch_;
};

} // namespace pelimor
