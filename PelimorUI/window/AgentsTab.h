#pragma once
// The Agents tab.

#include <QWidget>

namespace pelimor {

class AppModel;

class AgentsTab : public QWidget {
public:
    AgentsTab(AppModel &model, QWidget *parent = nullptr);
};

} // namespace pelimor
