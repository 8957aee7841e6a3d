#pragma once
// The main window's frame: title, size, the application menu in its menu bar, and the main window's
// view as its content. It first opens with a content area of 940 × 760 and cannot be made smaller
// than the view's 780 × 640.

#include <QMainWindow>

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

signals:
    /// The window was closed or hidden: the moment its frame is kept for the next launch.
    void hidden();
    /// The person closed the window (its close button, the window manager's close).
    void closed();

protected:
    void hideEvent(QHideEvent *event) override;
    /// Gives the menu strip and its menus the palette of the appearance in force before they draw:
    /// the desktop's style draws them, in the application palette's colours otherwise.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void restyle(QWidget *strip);

    MainWindowView *view_;
};

} // namespace pelimor
