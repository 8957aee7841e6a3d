#pragma once
// The Home tab.

#include <QWidget>

namespace pelimor {

class AppModel;
class WindowCoordinator;

class HomeView : public QWidget {
public:
    HomeView(AppModel &model, WindowCoordinator *windows, QWidget *parent = nullptr);
};

} // namespace pelimor
