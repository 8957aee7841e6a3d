#pragma once
// The tray icon: the glyph of the controller's state (the glyph held by the open panel while there
// is one), a left click opening the panel at the icon, a right click the application menu.

#include "PelimorUI/shell/TrayWhereabouts.h"

#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

namespace pelimor {

class AppModel;
class WindowCoordinator;

class PelimorScene final : public QObject {
    Q_OBJECT

public:
    /// `trayItems` tells whether the desktop's watcher lists the icon; none asks the session bus.
    PelimorScene(AppModel &model, WindowCoordinator &windows,
                 std::shared_ptr<platform::StatusNotifierItems> trayItems = {});

    /// Shows the icon; nothing when the desktop has no tray.
    void show();
    const QSystemTrayIcon &trayIcon() const { return tray_; }

    /// Draws the icon again: the controller's state is followed by itself, what the desktop tells
    /// of its tray (`currentTrayInk()`) only when this is called.
    void updateIcon();

private:
    AppModel &model_;
    WindowCoordinator &windows_;
    QSystemTrayIcon tray_;
    TrayWhereabouts whereabouts_;
};

} // namespace pelimor
