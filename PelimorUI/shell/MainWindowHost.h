#pragma once
// The main window's frame: title, size, the application menu in its menu bar, and the main window's
// view as its content. It first opens with a content area of 940 × 760 where the screen has room for
// it and cannot be made smaller than the view's 780 × 640; on a screen too small for that (1280 × 720
// under a panel and a title bar) it may be as small as the screen holds.
//
// Wherever it was put, it opens inside the free area of its screen, title bar included: the title bar
// and borders are the window manager's and only known once the window shows, and a saved or
// centred frame placed by the content alone put the title bar under a panel at the top of a screen.

#include <QMainWindow>
#include <QMargins>
#include <QRect>

#include <vector>

class QMenu;

namespace pelimor {

class AppModel;
class MainWindowView;
class WindowRequests;

class MainWindowHost final : public QMainWindow {
    Q_OBJECT

public:
    /// `windows` may be null; the view's buttons that lead to other windows then do nothing.
    MainWindowHost(AppModel &model, WindowRequests *windows, QMenu &applicationMenu);

    static constexpr int contentWidth = 940;
    static constexpr int contentHeight = 760;

    MainWindowView *view() const { return view_; }

    /// Room kept for the title bar and borders before the window manager has said how large they
    /// are.
    static constexpr int decorationRoom = 48;
    /// Room kept for a panel on a screen where the platform names none: on Wayland the compositor
    /// keeps its panels to itself and the whole screen looks free.
    static constexpr int unknownPanelRoom = 48;

    /// The room for the window's content on a screen of `screen` whose free area the platform gives
    /// as `available`: the free area less the room for the title bar and borders, and for a panel
    /// where the free area is the whole screen.
    static QSize roomOn(const QRect &screen, const QRect &available);
    /// The first size of the window's content on that screen: `preferred`, bounded by the room,
    /// never below `minimum`.
    static QSize firstSize(const QSize &preferred, const QSize &minimum, const QRect &screen,
                           const QRect &available);
    /// The smallest the window's content may be made on that screen: `minimum` where the room holds
    /// it, else the room, so that the whole window, title bar to foot, fits the screen; never below
    /// `least`, what the content cannot do without (the welcome and the tabs scroll).
    static QSize minimumOn(const QSize &minimum, const QSize &least, const QRect &screen,
                           const QRect &available);

    /// Sizes the window for a screen of `screen` whose free area the platform gives as `available`:
    /// the first size, and the smallest it may be made there.
    void fitTo(const QRect &screen, const QRect &available);

    /// Where the window's content goes so that the window with its `decoration` lies inside
    /// `available`: `content` as it is when it does; otherwise moved, and made smaller down to
    /// `minimum`, by no more than it takes, never larger. A window that even at its smallest does not
    /// fit keeps its title bar and its leading edge in view.
    static QRect placedInside(const QRect &content, const QMargins &decoration, const QSize &minimum,
                              const QRect &available);

    /// The free area of `screen` once the strips that panels reserve are taken off: Qt's `available`
    /// area, less each strip that reaches into it, from the edge of it the strip lies against.
    static QRect freeAreaOf(const QRect &screen, const QRect &available, const std::vector<QRect> &reserved);

    /// The free area of the screen the window is on: what Qt gives, less the strips the panels
    /// reserve on X11, which Qt's one work area for all monitors cannot tell per monitor.
    QRect freeArea() const;

signals:
    /// The window was closed or hidden: the moment its frame is kept for the next launch.
    void hidden();
    /// The person closed the window (its close button, the window manager's close).
    void closed();

protected:
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    /// Gives the menu strip and its menus the palette of the appearance in force before they draw:
    /// the desktop's style draws them, in the application palette's colours otherwise.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    /// The menu bar's height when it is drawn inside the window; 0 when the desktop shows it.
    int menuHeight() const;
    void restyle(QWidget *strip);
    /// Moves the window, title bar included, inside the free area of its screen.
    void keepInsideFreeArea();

    // While the window manager places a window that was just shown: its first moves and the size of
    // its frame arrive then, each a moment to check the placing. Before the view: making the view
    // already sends the window events.
    bool placing_ = false;
    // The strips reserved by panels, read as the window shows.
    std::vector<QRect> reserved_;
    MainWindowView *view_;
};

} // namespace pelimor
