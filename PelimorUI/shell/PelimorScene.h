#pragma once
// The tray icon: the glyph of the controller's state (the glyph held by the open panel while there
// is one), a left click opening the panel at the icon, a right click the application menu.

#include <QObject>
#include <QSystemTrayIcon>

namespace pelimor {

class AppModel;
class TrayColors;
class WindowCoordinator;

class PelimorScene final : public QObject {
    Q_OBJECT

public:
    /// `tray` is what the application knows of the tray; it outlives the scene.
    PelimorScene(AppModel &model, WindowCoordinator &windows, const TrayColors &tray);

    /// Shows the icon; nothing when the desktop has no tray.
    void show();
    const QSystemTrayIcon &trayIcon() const { return tray_; }

    /// Draws the icon again: the controller's state is followed by itself, what the desktop tells
    /// of its tray (the `TrayColors` given) only when this is called.
    void updateIcon();

private:
    AppModel &model_;
    WindowCoordinator &windows_;
    const TrayColors &trayColors_;
    QSystemTrayIcon tray_;
};

} // namespace pelimor
