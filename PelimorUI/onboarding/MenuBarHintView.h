#pragma once
// The speech bubble that shows the user where the tray icon lives: beside the icon with its pointer
// on it when the icon's place on a screen is known (under a tray along the top of the screen,
// above one along the bottom), otherwise centred with advice for a tray that hides it.

#include <QRect>
#include <QWidget>

#include <functional>
#include <vector>

namespace pelimor {

class MenuBarHintView final : public QWidget {
    Q_OBJECT

public:
    /// Which way the bubble's pointer shows: up at an icon above it, down at one below it, or no
    /// pointer for the centred bubble.
    enum class Pointer { up, down, none };

    MenuBarHintView(Pointer pointer, std::function<void()> dismiss, QWidget *parent = nullptr);

    static QString titleText(Pointer pointer);
    static QString bodyText(Pointer pointer);

    /// Where the icon at `icon` is seen from: the screen among `screens` that holds it (the first
    /// screen when none does or the icon's place is unknown), and which way a bubble for it points.
    struct Aim {
        Pointer pointer = Pointer::none;
        QRect screen;
    };
    static Aim aim(const QRect &icon, const std::vector<QRect> &screens);
    /// `aim` among the application's screens, the primary one first.
    static Aim aim(const QRect &icon);

    /// Where a bubble of `size` goes for the icon at `icon` on `screen`: centred on the icon across,
    /// 4 pixels past it and kept 8 pixels inside the screen's sides, whole on the screen; centred
    /// on the screen without a pointer. `tip` is where along the bubble's width its pointer's tip
    /// is, so that the pointer stays on the icon when the bubble is kept inside the screen.
    struct Placement {
        QRect frame;
        int tip = 0;
        bool operator==(const Placement &) const = default;
    };
    static Placement placement(Pointer pointer, const QRect &icon, QSize size, const QRect &screen);

    /// Sizes and places the bubble for the icon at `icon` on `screen`.
    void place(const QRect &icon, const QRect &screen);

    Pointer pointer() const { return pointer_; }
    /// Where along the width the pointer's tip is drawn; the middle until the bubble is placed.
    int tip() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Pointer pointer_;
    int tip_ = -1;
};

} // namespace pelimor
