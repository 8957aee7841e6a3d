#pragma once
// The tray icon: the glyph of the controller's state (the glyph held by the open panel while there
// is one), a left click opening the panel at the icon, a right click the application menu. Where the
// tray tells nothing of its icon's place (StatusNotifierItem), the panel opens where the tray says
// it was clicked.

#include "PelimorUI/shell/TrayWhereabouts.h"

#include <QObject>
#include <QSystemTrayIcon>

#include <memory>
#include <optional>

namespace pelimor {

class AppModel;
class TrayColors;
class WindowCoordinator;

class PelimorScene final : public QObject {
    Q_OBJECT

public:
    /// `tray` is what the application knows of the tray; it outlives the scene. `trayItems` tells
    /// whether the desktop's watcher lists the icon; none asks the session bus.
    PelimorScene(AppModel &model, WindowCoordinator &windows, const TrayColors &tray,
                 std::shared_ptr<platform::StatusNotifierItems> trayItems = {});

    /// Shows the icon; nothing when the desktop has no tray.
    void show();
    const QSystemTrayIcon &trayIcon() const { return tray_; }

    /// Draws the icon again: the controller's state is followed by itself, what the desktop tells
    /// of its tray (the `TrayColors` given) only when this is called.
    void updateIcon();

    /// Where the panel opens for an activation: the icon's rectangle when the tray tells it, else
    /// a point where the tray says it was clicked (`clicked`, in the window system's pixels), else
    /// nothing.
    static QRect trayAnchor(const QRect &iconGeometry, std::optional<QPoint> clicked);

private:
    AppModel &model_;
    WindowCoordinator &windows_;
    const TrayColors &trayColors_;
    QSystemTrayIcon tray_;
    TrayWhereabouts whereabouts_;
};

} // namespace pelimor
