#pragma once
// The speech bubble that shows the user where the tray icon lives: beside the icon, or the tray's
// end of the panel, with its pointer on it when that place is known (under a tray along the top of
// the screen, above one along the bottom, beside one down a side); otherwise without a pointer,
// saying that Pelimor is in the tray when a tray took the icon, and with advice for a tray that
// hides it when none did.

#include <QRect>
#include <QWidget>

#include <functional>
#include <vector>

class QPainter;

namespace pelimor {

class MenuBarHintView final : public QWidget {
    Q_OBJECT

public:
    /// Which way the bubble's pointer shows: up at a place above it, down at one below it, left or
    /// right at one beside it, or no pointer.
    enum class Pointer { up, down, left, right, none };
    /// How the window shows what lies around the bubble. Where a compositor blends windows with what
    /// lies beneath, the margins are see-through. Without one the X server shows see-through pixels
    /// black, so the window is cut to the bubble's outline instead: the same bubble, its rounded
    /// corners without their softened edge.
    enum class Surface { translucent, shaped };
    struct Look {
        Pointer pointer = Pointer::none;
        /// Whether a tray shows the icon. Without a pointer the bubble then says that Pelimor is in
        /// the tray, rather than asking whether the user can see it.
        bool inTray = false;
        Surface surface = Surface::translucent;
    };

    MenuBarHintView(Look look, std::function<void()> dismiss, QWidget *parent = nullptr);
    /// A see-through bubble; with a pointer the icon is in a tray, without one no tray shows it.
    MenuBarHintView(Pointer pointer, std::function<void()> dismiss, QWidget *parent = nullptr);

    static QString titleText(Pointer pointer, bool inTray);
    static QString bodyText(Pointer pointer, bool inTray);
    static QString titleText(Pointer pointer) { return titleText(pointer, pointer != Pointer::none); }
    static QString bodyText(Pointer pointer) { return bodyText(pointer, pointer != Pointer::none); }

    /// Where the bubble is aimed from: the screen it shows on, which way its pointer shows and the
    /// place it points at (empty without a pointer).
    struct Aim {
        Pointer pointer = Pointer::none;
        QRect screen;
        QRect anchor;
    };
    /// For the icon at `icon`: the screen among `screens` that holds it (the first screen when none
    /// does or the icon's place is unknown), pointing up at it in the upper half of that screen and
    /// down at it in the lower half.
    static Aim aim(const QRect &icon, const std::vector<QRect> &screens);
    /// `aim` among the application's screens, the primary one first.
    static Aim aim(const QRect &icon);

    /// Where a bubble of `size` goes for the place `anchor` on `screen`: centred on it along the
    /// edge it points from, 4 pixels past it and kept 8 pixels inside the screen's sides, whole on
    /// the screen; centred on the screen without a pointer. `tip` is where along the bubble's side
    /// its pointer's tip is, so that the pointer stays on the place when the bubble is kept inside
    /// the screen.
    struct Placement {
        QRect frame;
        int tip = 0;
        bool operator==(const Placement &) const = default;
    };
    static Placement placement(Pointer pointer, const QRect &anchor, QSize size, const QRect &screen);

    /// Sizes and places the bubble for the place `anchor` on `screen`.
    void place(const QRect &anchor, const QRect &screen);

    Pointer pointer() const { return look_.pointer; }
    bool inTray() const { return look_.inTray; }
    Surface surface() const { return look_.surface; }
    /// Where along its side the pointer's tip is drawn; the middle until the bubble is placed.
    int tip() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    /// Fills the bubble and its pointer with the painter's brush.
    void fillOutline(QPainter &painter) const;
    /// Cuts a shaped window to the outline.
    void updateMask();

    Look look_;
    int tip_ = -1;
};

} // namespace pelimor
