#pragma once
// The tray icon: the glyph of the controller's state (the glyph held by the open panel while there
// is one), a left click opening the panel at the icon, a right click the application menu. Where the
// tray tells nothing of its icon's place (StatusNotifierItem), the panel opens where the tray says
// it was clicked.
//
// The icon is shown whenever a tray is there: one that starts after the application, is restarted,
// or is replaced by a tray of the other kind gets it within moments (see TrayPresence). Qt's tray
// icon serves a StatusNotifierItem host, and is made only while one is there: Qt settles at its first
// icon, for the process's life, whether its icons speak StatusNotifierItem or dock into an XEmbed
// tray, and it takes the first only where a host is registered then. An XEmbed tray gets the
// application's own icon (XEmbedTrayIcon), unless a host is there too (the panel then draws the one
// icon it is given).

#include "PelimorUI/shell/TrayPresence.h"
#include "PelimorUI/shell/TrayWhereabouts.h"
#include "PelimorUI/shell/XEmbedTrayIcon.h"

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

    /// Which icon is shown: Qt's to a StatusNotifierItem host, or the application's own docked in an
    /// XEmbed tray.
    enum class Shown { none, statusNotifierItem, xembed };
    Shown shown() const;
    bool iconShown() const { return shown() != Shown::none; }
    /// Whether the desktop has a tray now.
    bool trayPresent() const { return presence_->present(); }
    /// Where the icon is on the screen, as the tray tells it; empty when it does not (a
    /// StatusNotifierItem host) or no icon is shown.
    QRect iconGeometry() const;
    /// The picture and the words the icon shows, in whichever tray.
    const QIcon &icon() const { return picture_; }
    const QString &toolTip() const { return toolTip_; }

    /// Draws the icon again: the controller's state is followed by itself, what the desktop tells
    /// of its tray (the `TrayColors` given) only when this is called.
    void updateIcon();

    /// Where the panel opens for an activation: the icon's rectangle when the tray tells it, else
    /// a point where the tray says it was clicked (`clicked`, in the window system's pixels), else
    /// nothing.
    static QRect trayAnchor(const QRect &iconGeometry, std::optional<QPoint> clicked);

private:
    /// Qt's icon, made on first use.
    QSystemTrayIcon &statusNotifierIcon();
    /// The application's own icon for the XEmbed tray `tray`, made anew for a tray it was not
    /// docked into.
    void showInXEmbedTray(const XEmbedTrayId &tray);
    /// A tray appeared, went or was replaced: the icon is shown to the tray there now.
    void followTray();
    /// Either icon was activated.
    void activated(QSystemTrayIcon::ActivationReason reason, const QRect &iconGeometry);

    AppModel &model_;
    WindowCoordinator &windows_;
    const TrayColors &trayColors_;
    TrayWhereabouts whereabouts_;
    std::shared_ptr<TrayPresence> presence_;
    std::unique_ptr<QSystemTrayIcon> statusNotifierIcon_;
    std::unique_ptr<XEmbedTrayIcon> xembedIcon_;
    /// The tray `xembedIcon_` was docked into.
    XEmbedTrayId dockedInto_;
    QIcon picture_;
    QString toolTip_;
    /// Whether `show` was asked for.
    bool shown_ = false;
};

} // namespace pelimor
