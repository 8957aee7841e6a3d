#pragma once
// The Settings tab.

#include <functional>
#include <QWidget>

namespace pelimor {

class AppModel;

class GeneralTab : public QWidget {
public:
    GeneralTab(AppModel &model, std::function<void()> showWelcome, QWidget *parent = nullptr);
};

} // namespace pelimor
