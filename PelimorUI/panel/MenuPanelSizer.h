#pragma once
// Sizes the tray panel's window to its content: the window takes the measured height at once, in
// one step and with the edge next to the tray icon still (the top one under a tray along the top of
// the screen, the bottom one above a tray along the bottom), unless it is within half a unit of it
// already; it never grows past the free area of its screen. It also
// tells when the panel's window becomes and stops being the active window, and keeps
// `MenuPanel::window()` on the window its view was last shown in.

#include <QObject>
#include <QPointer>
#include <QRect>
#ifndef Q_MOC_RUN
#include <functional>
#endif

class QWidget;

namespace pelimor {

class MenuPanelSizer final : public QObject {
    Q_OBJECT
public:
    /// Follows the window that `view` is in.
    explicit MenuPanelSizer(QWidget *view);

    /// Copies the actions and the height, then applies the height. 0 leaves the window alone.
    void update(qreal height, std::function<void()> opened, std::function<void()> closed);
    void apply();

    /// The window's new geometry for the content height `target`: the same when it is within 0.5 of
    /// it, otherwise as tall as `target` with the `kept` edge (top or bottom) where it was, then
    /// moved back inside `area` when one is given and the window would leave it.
    static QRect resized(const QRect &geometry, qreal target, Qt::Edge kept = Qt::TopEdge,
                         const QRect &area = QRect());
    /// The edge that stays still: the one next to the tray icon. The top one until the host says.
    void setKeptEdge(Qt::Edge kept) { kept_ = kept; }

    QWidget *window() const { return window_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    /// The view's own hook: it may have moved into another window.
    void followWindow();

    QWidget *view_;
    QPointer<QWidget> window_;
    qreal target_ = 0;
    Qt::Edge kept_ = Qt::TopEdge;
    std::function<void()> opened_ = [] {};
    std::function<void()> closed_ = [] {};
};

} // namespace pelimor
