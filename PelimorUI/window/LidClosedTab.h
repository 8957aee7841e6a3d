#pragma once
// The Lid closed tab.

#include <QWidget>

namespace pelimor {

class AppModel;

class LidClosedTab : public QWidget {
public:
    LidClosedTab(AppModel &model, QWidget *parent = nullptr);
};

} // namespace pelimor
