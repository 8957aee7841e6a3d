#pragma once
// The running application: the delegate, the update checker, the controller and the window
// coordinator, made in that order, then the tray icon.

#include "Pelimor/PelimorAppDelegate.h"

#include <QPointer>
#include <memory>

namespace pelimor {

class AppModel;
class AppUpdater;
class PelimorScene;
class WindowCoordinator;

class PelimorApp {
public:
    PelimorApp();
    ~PelimorApp();

    PelimorApp(const PelimorApp &) = delete;
    PelimorApp &operator=(const PelimorApp &) = delete;

    PelimorAppDelegate &delegate() { return delegate_; }

private:
    PelimorAppDelegate delegate_;
    // The coordinator as the update checker's desktop reaches it: it is made after the checker.
    std::shared_ptr<QPointer<WindowCoordinator>> coordinator_;
    std::shared_ptr<AppUpdater> updater_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<WindowCoordinator> windows_;
    std::unique_ptr<PelimorScene> scene_;
};

} // namespace pelimor
