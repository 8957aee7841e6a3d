#pragma once
// The main window's content: sidebar, title bar, the tab, the welcome screen.

#include <QWidget>

namespace pelimor {

class AppModel;
class WindowCoordinator;

class MainWindowView : public QWidget {
public:
    MainWindowView(AppModel &model, WindowCoordinator *windows, QWidget *parent = nullptr);
};

} // namespace pelimor
