#pragma once
// Agent mode's row, the agent rows and the connect card.

#include <QWidget>

namespace pelimor {

class AppModel;
class WindowCoordinator;

class AgentSection : public QWidget {
public:
    AgentSection(AppModel &model, WindowCoordinator *windows, QWidget *parent = nullptr);
};

} // namespace pelimor
