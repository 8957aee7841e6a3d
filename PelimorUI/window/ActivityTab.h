#pragma once
// The Activity tab.

#include <QWidget>

namespace pelimor {

class AppModel;

class ActivityTab : public QWidget {
public:
    ActivityTab(AppModel &model, QWidget *parent = nullptr);
};

} // namespace pelimor
