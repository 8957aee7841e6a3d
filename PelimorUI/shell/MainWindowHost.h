#pragma once
// The main window's frame: title, size, the application menu in its menu bar and the tab it is on.
// Until the main window's own view takes its place its content is the name of the current tab.

#include <QMainWindow>

class QLabel;
class QMenu;

namespace pelimor {

class AppModel;

class MainWindowHost final : public QMainWindow {
    Q_OBJECT

public:
    MainWindowHost(AppModel &model, QMenu &applicationMenu);

signals:
    /// The window was closed or hidden: the moment its frame is kept for the next launch.
    void hidden();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void showTab();

    AppModel &model_;
    QLabel *tab_;
};

} // namespace pelimor
