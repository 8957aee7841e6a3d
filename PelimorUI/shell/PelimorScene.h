#pragma once
// The tray icon: the glyph of the controller's state (the glyph held by the open panel while there
// is one), a left click opening the panel at the icon, a right click the application menu. Where the
// tray tells nothing of its icon's place (StatusNotifierItem), the panel opens where the tray says
// it was clicked.
//
// The icon is shown whenever a tray is there: one that starts after the application, or is restarted,
// gets it within moments (see TrayPresence).

#include "PelimorUI/shell/TrayPresence.h"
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
    /// whether the desktop's watcher lists the icon; none asks the session bus. `presence` tells
    /// whether the desktop has a tray; none follows the desktop's.
    PelimorScene(AppModel &model, WindowCoordinator &windows, const TrayColors &tray,
                 std::shared_ptr<platform::StatusNotifierItems> trayItems = {},
                 std::shared_ptr<TrayPresence> presence = {});
    ~PelimorScene() override;

    /// Shows the icon now if the desktop has a tray, else as soon as one appears; and again each
    /// time a tray appears after one went away or was replaced.
    void show();
    /// The icon, made on first use. Qt's first icon settles for the process which kind of tray its
    /// icons speak to, so the scene makes it only once a tray is there; asking earlier fixes that
    /// choice to the trays that are there now.
    const QSystemTrayIcon &trayIcon() const;
    /// Whether the icon is made and shown.
    bool iconShown() const { return icon_ && icon_->isVisible(); }

    /// Draws the icon again: the controller's state is followed by itself, what the desktop tells
    /// of its tray (the `TrayColors` given) only when this is called.
    void updateIcon();

    /// Where the panel opens for an activation: the icon's rectangle when the tray tells it, else
    /// a point where the tray says it was clicked (`clicked`, in the window system's pixels), else
    /// nothing.
    static QRect trayAnchor(const QRect &iconGeometry, std::optional<QPoint> clicked);

private:
    /// Makes the icon, if it is not made yet.
    QSystemTrayIcon &icon() const;
    /// A tray appeared, went or was replaced: the icon is shown to it.
    void followTray();

    AppModel &model_;
    WindowCoordinator &windows_;
    const TrayColors &trayColors_;
    TrayWhereabouts whereabouts_;
    std::shared_ptr<TrayPresence> presence_;
    mutable std::unique_ptr<QSystemTrayIcon> icon_;
    /// Whether `show` was asked for.
    bool shown_ = false;
};

} // namespace pelimor
