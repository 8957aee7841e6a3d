#pragma once
// The panel's content: header, modes, lid and screen options, notes and footer.

#include <QWidget>

namespace pelimor {

class AppModel;
class WindowCoordinator;

class MenuView : public QWidget {
public:
    MenuView(AppModel &model, WindowCoordinator *windows, bool sizesWindow, QWidget *parent = nullptr);
};

} // namespace pelimor
