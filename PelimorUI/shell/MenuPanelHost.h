#pragma once
// The tray icon's panel: a frameless popup window holding the panel's view. While it is open the
// tray keeps the glyph it had when it opened, so the icon does not change under the user's pointer;
// it closes on the panel's close request like any open panel.

#include <QWidget>

#include <vector>

namespace pelimor {

class AppModel;
class MenuView;
class WindowRequests;

class MenuPanelHost final : public QWidget {
    Q_OBJECT

public:
    explicit MenuPanelHost(AppModel &model, WindowRequests *windows = nullptr);

    /// Opens the panel next to the tray icon at `anchor` (global coordinates); at the pointer when
    /// the anchor is empty, as a tray that speaks StatusNotifierItem never tells where its icon is.
    void popUp(const QRect &anchor);

    /// A screen as the placement sees it: all of it, and the part that the desktop's panels leave
    /// free.
    struct ScreenArea {
        QRect geometry;
        QRect available;
    };
    /// Where the panel goes, and the edge of it that stays where it is while its content grows or
    /// shrinks: the one next to the icon.
    struct Placement {
        QRect frame;
        Qt::Edge kept = Qt::TopEdge;
        bool operator==(const Placement &) const = default;
    };
    /// Where a panel of `size` goes for the tray icon at `icon`, or for a click at `pointer` when
    /// the icon's rectangle is empty: on the screen that holds it (the nearest one otherwise),
    /// against the screen edge the tray sits on, next to the icon, centred on it along that edge
    /// and kept 8 pixels inside the free area's ends; never outside the free area, and no taller
    /// than it.
    static Placement placement(const QRect &icon, QPoint pointer, QSize size,
                               const std::vector<ScreenArea> &screens);
    /// The screen edge a tray at `at` sits on: the side of the reserved strip it lies in, else the
    /// nearest edge of the screen.
    static Qt::Edge trayEdge(const QRect &at, const ScreenArea &screen);

    /// Makes the view, lays it out and makes the window system's window, so that `popUp` only
    /// places and shows it. The window is kept between openings: closing the panel only hides it.
    void prepare();

    /// The panel's view, made as soon as the event loop runs or on first use, whichever comes
    /// first: a render run that ends within the launch never lays it out.
    MenuView *view();

signals:
    void closed();

protected:
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    /// Closing the panel hides it and keeps its window system window for the next opening.
    void keepWindowOnClose();

    AppModel &model_;
    WindowRequests *windows_;
    MenuView *view_ = nullptr;
    bool prepared_ = false;
};

} // namespace pelimor
