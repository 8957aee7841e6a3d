#pragma once
// What the application knows of where its tray icon is, for the first-run hint.
//
// An XEmbed tray docks the icon in a window of its own, whose place Qt reports. A tray that speaks
// StatusNotifierItem (Plasma's, Xfce's and LXQt's panels, GNOME's AppIndicator extension, sway's bar)
// draws the icon itself and says only that it took it, through the desktop's watcher. Its place then
// comes from where the user last clicked the icon, where the pointer's place can be trusted, or else
// from the panel: the strip along a screen edge that the desktop keeps free of windows (the screen's
// area against its free area), at the end where trays sit.
//
// Made by the tray icon's scene, which reports its clicks; the window coordinator asks it when the
// hint shows. Main thread only.

#include "PelimorUI/onboarding/MenuBarHintView.h"
#include "PelimorUI/shell/MenuPanelHost.h"

#include <QObject>
#include <QPoint>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelimor {

namespace platform {
class StatusNotifierItems;
}

class TrayWhereabouts final : public QObject {
    Q_OBJECT

public:
    /// `items` answers whether the desktop's watcher lists the icon; none asks the session bus.
    explicit TrayWhereabouts(std::shared_ptr<platform::StatusNotifierItems> items = {},
                             QObject *parent = nullptr);
    ~TrayWhereabouts() override;

    /// The icon was clicked: remembers where the pointer is, where its place can be trusted.
    void activated();
    /// The icon was clicked with the pointer at `at` (global coordinates).
    void clicked(QPoint at);
    std::optional<QPoint> lastClick() const { return lastClick_; }

    /// Whether a tray took the icon: it was clicked in the tray there now, or the desktop's watcher
    /// lists it.
    bool taken() const;
    /// The tray changed: where the icon was clicked in the one before tells nothing of the one now.
    void forgetClick() { lastClick_.reset(); }

    /// Whether the desktop has a tray now, as the scene last told.
    bool trayPresent() const { return trayPresent_; }
    /// Where the icon is on the screen, as the tray tells it; empty when it does not.
    QRect iconGeometry() const { return iconGeometry_ ? iconGeometry_() : QRect(); }
    /// Told by the scene: whether a tray is there (a click in one that went is forgotten), and how to
    /// read the icon's place.
    void setTrayPresent(bool present);
    void setIconGeometry(std::function<QRect()> geometry) { iconGeometry_ = std::move(geometry); }

    /// How far from its end a panel's tray reaches in: about a bubble's width, which holds the tray's
    /// icons and the clock that often follows them.
    static constexpr int trayReach = 320;

    /// Where the hint aims for an icon that a tray took but whose place the tray does not tell: at
    /// the panel where `click` lies (the icon's column in it), else at the tray's end of the
    /// panel's strip on the first of `screens` that has one (a top or bottom one before a side one:
    /// the bar across the screen is where trays sit on nearly every desktop); without either, at
    /// no place. `direction` says which end of a bar is its last.
    static MenuBarHintView::Aim aimAtTray(std::optional<QPoint> click,
                                          const std::vector<MenuPanelHost::ScreenArea> &screens,
                                          Qt::LayoutDirection direction = Qt::LeftToRight);
    /// `aimAtTray` among the application's screens, the primary one first.
    static MenuBarHintView::Aim aimAtTray(std::optional<QPoint> click);

    /// Whether the pointer's place that Qt reads is where the pointer is: on X11 it asks the server.
    /// Under Wayland, and through XWayland, it is only where the pointer last left one of the
    /// application's own windows.
    static bool pointerPlaceKnown();

signals:
    /// A tray appeared or went away.
    void trayChanged();

private:
    std::shared_ptr<platform::StatusNotifierItems> items_;
    bool trayPresent_ = false;
    std::function<QRect()> iconGeometry_;
    std::optional<QPoint> lastClick_;
};

} // namespace pelimor
