#pragma once
// The tray icon's panel: a frameless popup window holding the panel's view. While it is open the
// tray keeps the glyph it had when it opened, so the icon does not change under the user's pointer;
// it closes on the panel's close request like any open panel.

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace pelimor {

namespace platform {
struct FocusedWindow;
class SwayWindowFocus;
} // namespace platform

class AppModel;
class DescriptorWatch;
class MainQueue;
class MenuView;
class WindowRequests;

class MenuPanelHost final : public QWidget {
    Q_OBJECT

public:
    /// `queue` runs the wait for the pointer (see `pointerGrace`); none uses Qt's event loop.
    explicit MenuPanelHost(AppModel &model, WindowRequests *windows = nullptr,
                           std::shared_ptr<MainQueue> queue = {});
    ~MenuPanelHost() override;

    /// How long a floating panel that lost the focus waits for the pointer to come into it, where
    /// the compositor gives the focus to whatever window the pointer crosses: about the time a hand
    /// takes to bring the pointer from the tray across the screen to the panel.
    static constexpr double pointerGrace = 1.2;

    /// Opens the panel next to the tray icon at `anchor` (global coordinates). Without one, as a
    /// tray that speaks StatusNotifierItem never tells where its icon is, at the pointer where the
    /// window system tells where it is; in a Wayland session it only knows the pointer over the
    /// application's own windows, so there the panel opens at the tray's side of the screen instead.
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
    /// than it. With neither, at the end of the first screen's reserved strip where trays sit (the
    /// right end of a top or bottom bar, the bottom of a side one), or at its top right corner
    /// when nothing is reserved, where the desktops that leave no strip keep their tray.
    static Placement placement(const QRect &icon, std::optional<QPoint> pointer, QSize size,
                               const std::vector<ScreenArea> &screens);
    /// The place of a tray on `screen` when nothing tells where it is: the end of the reserved
    /// strip where trays sit, else the top right corner.
    static QRect traySide(const ScreenArea &screen);

    /// Whether the window system tells where the pointer is wherever it is: not in a Wayland
    /// session, natively or through XWayland.
    static bool pointerKnownEverywhere();
    /// Whether the panel is a window of its own that the compositor floats and focuses, rather than
    /// a popup: in a Wayland session. Natively a popup needs a window of the application to hang
    /// from and is placed against it; through XWayland a popup never holds the focus, and a click
    /// on the compositor's bar or a native window reaches no grab of the X server's.
    static bool isFloatingWindow();
    /// Whether the compositor may move the focus to a window only because the pointer passed over
    /// it: sway's focus follows the mouse unless its configuration says otherwise, which no request
    /// of its interface tells. Other compositors focus a window when it is clicked.
    static bool focusMayFollowPointer();
    /// The screen edge a tray at `at` sits on: the side of the reserved strip it lies in, else the
    /// nearest edge of the screen.
    static Qt::Edge trayEdge(const QRect &at, const ScreenArea &screen);

    /// Makes the view, lays it out and makes the window system's window, so that `popUp` only
    /// places and shows it. The window is kept between openings: closing the panel only hides it.
    void prepare();

    /// The panel's view, made as soon as the event loop runs or on first use, whichever comes
    /// first: a render run that ends within the launch never lays it out.
    MenuView *view();

    /// sway says it gave the keyboard focus to `window`, this program's or another's. Qt's Wayland
    /// plugin can hold the panel active after the focus left it (a focus that came and went while
    /// the application was busy is reported as come, never as gone): once sway has shown it knows
    /// this program's windows since the panel opened, its word that another program has the focus
    /// counts as the panel losing it, whatever Qt still says.
    void compositorFocused(const platform::FocusedWindow &window);

signals:
    void closed();

protected:
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    /// Closing the panel hides it and keeps its window system window for the next opening.
    void keepWindowOnClose();
    /// Closes the floating panel unless it has the focus or the pointer again `pointerGrace` from now,
    /// or a click on the tray icon, which closes it, is being delivered.
    void waitForPointer();
    /// Whether the pointer is over the panel and has shown it by moving there.
    bool pointerSeenInside() const;
    /// Whether the panel has the focus: Qt holds it active, and sway has not since said that
    /// another program has the focus.
    bool focused() const;
    /// What the floating panel does as the focus leaves it: closes, or where the focus follows the
    /// pointer, waits for the pointer unless it is already there.
    void focusLeft();

    AppModel &model_;
    WindowRequests *windows_;
    std::shared_ptr<MainQueue> queue_;
    MenuView *view_ = nullptr;
    bool prepared_ = false;
    /// Whether the panel became the active window since it was last shown.
    bool wasActive_ = false;
    /// Whether the pointer is over the panel, as its window was last told.
    bool pointerInside_ = false;
    /// Whether the pointer moved over the panel since it came in. Through XWayland a window mapped
    /// where the X server last saw the pointer is told the pointer came in, though the pointer has
    /// since gone to a native window and the X server has not seen it leave: only a move shows a
    /// pointer that is really there.
    bool pointerMoved_ = false;
    /// Where the pointer came in, when the window system said.
    std::optional<QPoint> enteredAt_;
    /// Counts the waits for the pointer begun; a wait acts only while it is the last one.
    unsigned waits_ = 0;
    /// sway's word on where the focus goes, where sway is the compositor.
    std::unique_ptr<platform::SwayWindowFocus> swayFocus_;
    std::unique_ptr<DescriptorWatch> swayFocusWatch_;
    /// Whether sway said the focus went to a window of this program since the panel was shown: it
    /// knows this program's windows as this program does (in a sandbox it may name another process).
    bool swayFocusedUs_ = false;
    /// Whether sway's last word since then put the focus on another program's window.
    bool focusElsewhere_ = false;
};

} // namespace pelimor
