#pragma once
// The speech bubble that shows the user where the tray icon lives: pointing up at the icon when its
// place on a screen is known, otherwise centred with advice for a tray that hides it.

#include <QWidget>

#include <functional>

namespace pelimor {

class MenuBarHintView final : public QWidget {
    Q_OBJECT

public:
    MenuBarHintView(bool pointsUp, std::function<void()> dismiss, QWidget *parent = nullptr);

    static QString titleText(bool pointsUp);
    static QString bodyText(bool pointsUp);

    /// Where a bubble of `size` goes under the icon at `icon` on a screen whose area is `screen`:
    /// centred under it, 4 pixels below, kept 8 pixels inside the screen's sides.
    static QPoint placement(const QRect &icon, const QSize &size, const QRect &screen);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool pointsUp_;
};

} // namespace pelimor
